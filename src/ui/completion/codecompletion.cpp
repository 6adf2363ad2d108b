/*
 * Drives a completion list beside an editor that keeps the focus. TCandidateCtrl passes each
 * change to a candidate list and then copies the visible rows and the selection into the list
 * widget; TfrmCodeCompletion turns forwarded keys and clicks into selection moves, filtering or
 * text changes made through the host. PrepareWord comes first: it reads the typed word and its
 * range, which the key handling then keeps in step with the editor and InsertChosenText replaces.
 * CloseUp clears that state, so it has to follow the insertion.
 */
#include "ui/completion/codecompletion.h"

#include "core/colourhelpers.h"
#include "documents/kvdocument.h"
#include "ui/widgets/colourpicker.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// --- the candidate-list control ------------------------------------------------------------------

void TCandidateCtrl::Clear()
{
    m_list.Clear();
    Sync();
}

// Adds to the list only; the view shows the new candidate after the next Sync, so a long run of
// additions does not rebuild the widget each time.
void TCandidateCtrl::AddCandidate(const QString &text, const QString &description, TCandidateKind kind)
{
    m_list.AddCandidate(text, description, kind);
}

void TCandidateCtrl::AddUrl(const QString &text)
{
    m_list.AddUrl(text);
    Sync();
}

// The picker starts at white. A cancelled picker gives a null string, which runMore takes as no
// choice.
QString ICodeCompletionHost::ChooseColour()
{
    TColor colour = 0xFFFFFF;
    if (!PickColour(nullptr, &colour, false))
        return QString();
    return u"#"_s + RGBToHexText(colour);
}

void TCandidateCtrl::AddColour(const QString &colour)
{
    m_list.AddColour(colour);
    Sync();
}

void TCandidateCtrl::MoveSelection(int code)
{
    m_list.MoveSelection(code);
    Sync();
}

void TCandidateCtrl::Filter(const QString &typed)
{
    m_list.Filter(typed);
    Sync();
}

void TCandidateCtrl::CtrlSpace()
{
    m_list.CtrlSpace();
    Sync();
}

void TCandidateCtrl::Sync()
{
    // Clearing and refilling the widget changes its current row. Without the blocker those changes
    // would come back through currentRowChanged to SelectRow and overwrite the list's own
    // selection, which is read further down.
    const QSignalBlocker block(m_view);
    const QStringList texts = m_list.VisibleTexts();
    // The widget is rebuilt only when a text differs, so a plain selection move keeps its items.
    // The equal count is tested first, which keeps item(i) within the rows that exist.
    bool same = m_view->count() == texts.size();
    for (int i = 0; same && i < texts.size(); ++i)
        same = m_view->item(i)->text() == texts[i];
    if (!same) {
        m_view->clear();
        m_view->addItems(texts);
    }
    // A negative row means no selection: it clears the widget's current row, and there is no item
    // to scroll to.
    const qsizetype row = m_list.SelectedRow();
    m_view->setCurrentRow(int(row));
    if (row >= 0)
        m_view->scrollToItem(m_view->item(int(row)));
}

TCandidateKind TCandidateCtrl::SelectedKind() const
{
    // The row is checked against both ends, since it may lie past the candidates that the filter
    // left visible.
    const qsizetype row = m_list.SelectedRow();
    return row >= 0 && row < m_list.VisibleCount() ? m_list.Visible(row).Kind : TCandidateKind::Element;
}

void TCandidateCtrl::SelectRow(int row)
{
    // No Sync here: the change came from the view, which already shows it.
    m_list.SetSelectedRow(row);
}

// --- the pop-up ------------------------------------------------------------------------------------

TfrmCodeCompletion::TfrmCodeCompletion(ICodeCompletionHost *host, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_host(host)
{
    setObjectName(u"frmCodeCompletion"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(262 + 2, 145 + 2); // the client area inside a one-pixel border
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The window's 147 pixels less two border pixels leave 145; the list panel takes 97 and the
    // description the remaining 48.
    Panel1->setFixedHeight(97);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    CandidateCtrl = new QListWidget(Panel1);
    CandidateCtrl->setObjectName(u"CandidateCtrl"_s);
    CandidateCtrl->setFocusPolicy(Qt::NoFocus);
    CandidateCtrl->setUniformItemSizes(true);
    panelLayout->addWidget(CandidateCtrl);
    memDescription = new QPlainTextEdit(this);
    memDescription->setObjectName(u"memDescription"_s);
    memDescription->setReadOnly(true);
    memDescription->setFocusPolicy(Qt::NoFocus);
    memDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDescription->setBackgroundRole(QPalette::Button);
    QPalette pal = memDescription->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    memDescription->setPalette(pal);
    outer->addWidget(Panel1);
    outer->addWidget(memDescription, 1);
    setStyleSheet(u"TfrmCodeCompletion { border: 1px solid palette(shadow); }"_s);

    // Made before the connections, whose handler uses it. In that handler the row goes to the list
    // first, because the description is then read from the list's selection.
    m_candidates = std::make_unique<TCandidateCtrl>(CandidateCtrl);
    connect(CandidateCtrl, &QListWidget::currentRowChanged, this, [this](int row) {
        m_candidates->SelectRow(row);
        CandidateCtrlSelChange();
    });
    connect(CandidateCtrl, &QListWidget::itemDoubleClicked, this, &TfrmCodeCompletion::CandidateCtrlDblClk);
    // A list widget gets its mouse events on the viewport, so a filter on the widget itself would
    // miss the releases.
    CandidateCtrl->viewport()->installEventFilter(this);
}

void TfrmCodeCompletion::CandidateCtrlSelChange()
{
    memDescription->setPlainText(m_candidates->GetSelectedDescription());
}

void TfrmCodeCompletion::CandidateCtrlDblClk()
{
    // Set before the insertion, which puts in TypedText when the list's flag is clear.
    TypedText = m_candidates->GetSelectedText();
    InsertChosenText();
    hide();
}

void TfrmCodeCompletion::CandidateCtrlMoreColors()
{
    runMore(true);
}

void TfrmCodeCompletion::CandidateCtrlMoreUrls()
{
    runMore(false);
}

void TfrmCodeCompletion::runMore(bool colours)
{
    // The flag is lowered while the host's chooser runs and raised again on both ways out; an
    // exception would otherwise leave it false for good.
    AcceptsKeys = false;
    QString chosen;
    try {
        chosen = colours ? m_host->ChooseColour() : m_host->ChooseLink();
    } catch (...) {
        AcceptsKeys = true;
        throw;
    }
    AcceptsKeys = true;
    // A cancelled choice leaves the list as it was.
    if (chosen.isEmpty())
        return;
    if (colours)
        m_candidates->AddColour(chosen);
    else
        m_candidates->AddUrl(chosen);
    m_candidates->AfterAdd();
}

void TfrmCodeCompletion::PrepareWord()
{
    // Emptied before the document is asked for, so that no old description remains when there is
    // none.
    memDescription->clear();
    TKVDocument *doc = m_host->CompletionDocument();
    if (!doc)
        return;
    // The engine is brought up to date before its range is read. A range of 10 to 13 gives a
    // TypedText of three characters; an empty range gives an empty one.
    doc->UpdateCodeCompletion();
    qsizetype start = 0, end = 0;
    doc->GetCompletionRange(start, end);
    WordStart = start;
    WordEnd = end;
    TypedText = end > start ? doc->GetTextRange(start, end - start) : QString();
    CandidateCtrlSelChange();
}

void TfrmCodeCompletion::ResetWord()
{
    TypedText.clear();
    WordStart = 0;
    WordEnd = 0;
}

void TfrmCodeCompletion::CloseUp()
{
    // Call this after any insertion: the reset sets the range that InsertChosenText replaces to
    // zero.
    hide();
    ResetWord();
}

void TfrmCodeCompletion::ReturnFocusToEditor()
{
    if (m_host->CompletionDocument())
        m_host->ReturnFocusToEditor();
}

void TfrmCodeCompletion::InsertChosenText()
{
    // With the flag set, the list takes a step first, and if the flag is still set the document
    // stays untouched. Once it has cleared, the text selected after the step goes in. With the
    // flag clear from the start, TypedText goes in, including a blank the caller may have added. A
    // range of 10 to 12 replaces two characters.
    bool flag = m_candidates->GetFlag();
    if (flag) {
        m_candidates->Step();
        if (m_candidates->GetFlag())
            return; // still set: nothing is inserted
        m_candidates->BeforeInsert();
        m_host->ReplaceTextRange(WordStart, WordEnd - WordStart, m_candidates->GetSelectedText());
    } else {
        m_candidates->BeforeInsert();
        m_host->ReplaceTextRange(WordStart, WordEnd - WordStart, TypedText);
    }
    m_host->StopCompletionTimer();
}

void TfrmCodeCompletion::InsertSpace()
{
    // Goes in at the selection's end and leaves the word range alone, so the word typed so far
    // stays in the document.
    m_host->InsertAtSelectionEnd(u" "_s);
    m_host->StopCompletionTimer();
}

void TfrmCodeCompletion::InsertChar(QChar c)
{
    m_host->InsertAtSelectionEnd(QString(c));
    m_host->StopCompletionTimer();
}

void TfrmCodeCompletion::HandleEditorKey(QKeyEvent *event, bool &handled)
{
    // False lets the editor act on the key too. Backspace and ordinary characters rely on this:
    // the editor changes the text, while the code here only follows with TypedText and WordEnd.
    handled = false;
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Space:
        if (ctrl) {
            m_candidates->CtrlSpace();
        } else {
            // A selected candidate replaces the word together with a blank; without one only the
            // blank is inserted. Either way the key counts as handled, or the editor would type a
            // second blank, and completion starts anew behind it.
            const QString text = m_candidates->GetSelectedText();
            if (!text.trimmed().isEmpty()) {
                TypedText = text + u' ';
                InsertChosenText();
            } else {
                TypedText += u' ';
                InsertSpace();
            }
            CloseUp();
            m_host->StartCodeCompletion();
        }
        handled = true;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QString text = m_candidates->GetSelectedText();
        // Without a selected candidate nothing is inserted and the pop-up stays, yet the key is
        // still kept from the editor.
        if (!text.trimmed().isEmpty()) {
            TypedText = text;
            // An element name of a start tag is followed by a blank, so that the completion that
            // starts again offers the element's attributes.
            if (m_candidates->SelectedKind() == TCandidateKind::Element && m_candidates->GetEndChars().contains(u' '))
                TypedText += u' ';
            InsertChosenText();
            CloseUp();
            m_host->StartCodeCompletion();
        }
        handled = true;
        break;
    }
    case Qt::Key_Escape:
        hide();
        handled = true;
        break;
    case Qt::Key_PageUp:
        // The codes passed to MoveSelection are 1 up, 2 down, 3 page up, 4 page down, 5 first and
        // 6 last, as the keys below show.
        m_candidates->MoveSelection(3);
        handled = true;
        break;
    case Qt::Key_PageDown:
        m_candidates->MoveSelection(4);
        handled = true;
        break;
    case Qt::Key_End:
        m_candidates->MoveSelection(6);
        handled = true;
        break;
    case Qt::Key_Home:
        m_candidates->MoveSelection(5);
        handled = true;
        break;
    case Qt::Key_Up:
        m_candidates->MoveSelection(1);
        handled = true;
        break;
    case Qt::Key_Down:
        m_candidates->MoveSelection(2);
        handled = true;
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Handled stays false, so the caret still moves; the word range no longer fits it and is
        // dropped.
        CloseUp();
        break;
    case Qt::Key_Backspace:
        // The editor deletes the character itself. For "tab" at 10 to 13 the word becomes "ta" at
        // 10 to 12, and the list is filtered by it. With nothing typed left, the caret leaves the
        // word and the pop-up hides.
        if (!TypedText.isEmpty()) {
            TypedText.chop(1);
            --WordEnd;
            m_candidates->Filter(TypedText);
        } else {
            hide();
        }
        break;
    default: {
        // A typed character.
        const QString text = event->text();
        // Control combinations, keys without text and unprintable characters pass to the editor
        // and leave the word alone.
        if (ctrl || text.size() != 1 || !text[0].isPrint())
            break;
        const QChar c = text[0];
        // An end character finishes the word: it is inserted here and kept from the editor.
        // CloseUp then empties TypedText, so the Filter call below runs with empty text.
        if (m_candidates->GetEndChars().contains(c)) {
            TypedText += c;
            InsertChar(c);
            handled = true;
            CloseUp();
        } else if (!c.isSpace()) {
            TypedText += c;
            ++WordEnd;
        }
        m_candidates->Filter(TypedText);
        break;
    }
    }
    ReturnFocusToEditor();
}

void TfrmCodeCompletion::PlaceAt(const QPoint &caretTopLeft, int lineHeight)
{
    LineHeight = lineHeight;
    QPoint topLeft(caretTopLeft.x(), caretTopLeft.y() + lineHeight);
    QScreen *screen = QGuiApplication::screenAt(caretTopLeft);
    if (!screen)
        screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // right() and bottom() name the last pixel inside, hence the + 1. On a 1920 by 1080 screen
        // a caret at x 1800 moves the 264-wide window to 1656. With the caret line's top at 1000
        // and a height of 16, 1016 + 147 passes 1080, so the top becomes 853 and the window ends
        // at 1000, just above the line.
        const QRect area = screen->geometry();
        if (topLeft.x() + width() > area.right() + 1)
            topLeft.setX(area.right() + 1 - width());
        if (topLeft.x() < area.left())
            topLeft.setX(area.left());
        if (topLeft.y() + height() > area.bottom() + 1)
            topLeft.setY(topLeft.y() - height() - LineHeight);
        if (topLeft.y() < area.top())
            topLeft.setY(area.top());
    }
    move(topLeft);
}

void TfrmCodeCompletion::mouseReleaseEvent(QMouseEvent *event)
{
    ReturnFocusToEditor();
    QWidget::mouseReleaseEvent(event);
}

bool TfrmCodeCompletion::eventFilter(QObject *watched, QEvent *event)
{
    // Queued, so that the list finishes with the release before the focus goes back; the event
    // itself is passed on.
    if (watched == CandidateCtrl->viewport() && event->type() == QEvent::MouseButtonRelease)
        QMetaObject::invokeMethod(this, &TfrmCodeCompletion::ReturnFocusToEditor, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}
