/*
 * Builds the controls that move about in the active document and carries out their jumps. The
 * constructor makes them as hidden children of the main window and lists them in one shared list,
 * through which they are enabled or disabled together. A handler first asks for the active
 * document and gives up without one, then works out a text offset and passes it to MoveCaret,
 * which sets the selection in the active pane and hands it the focus. Bookmarks go through the
 * document window instead. The controls start disabled, so UpdateEnabled must be called with true
 * once a document is open.
 */
#include "ui/docwindow/navbar.h"

#include "ui/docwindow/docwindow.h"
#include "ui/docwindow/mdi.h"
#include "core/strutils.h"
#include "documents/kvdocument.h"
#include "editor/generictexteditor.h"

#include <QComboBox>

#include <algorithm>
#include <functional>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// The bookmark combo fills its list just before it drops down.
class TBookmarkCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // May be left unset: showPopup tests it first, because calling an empty std::function throws.
    std::function<void()> OnDropDown;
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        // The base call comes last, since it lays the popup out from the items present at that
        // moment.
        QComboBox::showPopup();
    }
};

// The bar's small pictures, our own drawings: a bookmark flag, "#" for lines, angle brackets for
// tags and a red cross for errors.
QPixmap navigationIcon(const QString &name)
{
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x20, 0x40, 0x90), 2);
    p.setPen(pen);
    if (name == u"icoBookmark"_s) {
        p.setBrush(QColor(0x30, 0x60, 0xC0));
        p.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(12, 2), QPointF(12, 14), QPointF(8, 10), QPointF(4, 14)}));
    } else if (name == u"icoLineNo"_s) {
        p.drawLine(6, 2, 5, 14);
        p.drawLine(11, 2, 10, 14);
        p.drawLine(2, 6, 14, 6);
        p.drawLine(2, 10, 14, 10);
    } else if (name == u"icoTag"_s) {
        p.drawPolyline(QPolygonF({QPointF(6, 3), QPointF(2, 8), QPointF(6, 13)}));
        p.drawPolyline(QPolygonF({QPointF(10, 3), QPointF(14, 8), QPointF(10, 13)}));
    } else {
        // The cross is the fallback: "icoError" has no branch of its own, and an unknown name
        // would draw the same picture.
        p.setPen(QPen(QColor(0xC0, 0x10, 0x10), 2.5));
        p.drawLine(3, 3, 13, 13);
        p.drawLine(13, 3, 3, 13);
    }
    return pixmap;
}

} // namespace

TNavigationBar::TNavigationBar(QMainWindow *window, TMDI *mdi, TfrmDoc *docWindow)
    : QObject(window), m_window(window), m_mdi(mdi), m_docWindow(docWindow)
{
    setObjectName(u"NavigationBar"_s);
    // The controls belong to the window and stay hidden until a toolbar holding the keys
    // "Bookmark", "LineNo", "Tag" and "Error" takes them (the toolbar manager places them).
    QWidget *owner = window;
    // A control that does not pass through here is neither hidden at the start nor switched by
    // UpdateEnabled.
    auto keep = [&](QWidget *control) {
        control->hide();
        m_documentControls << control;
    };
    auto picture = [&](const QString &objectName, const QString &icon, int width) {
        auto *label = new QLabel(owner);
        label->setObjectName(objectName);
        label->setPixmap(navigationIcon(icon));
        label->setFixedSize(width, 20);
        label->setAlignment(Qt::AlignCenter);
        keep(label);
    };
    // Makes a button without registering it, because the two spin arrows live inside a widget that
    // is registered as a whole; enabling or hiding that widget takes them along.
    auto arrow = [&](QWidget *parent, const QString &objectName, const QString &hint, Qt::ArrowType type, QSize size,
                     auto &&handler) {
        auto *b = new QToolButton(parent);
        b->setObjectName(objectName);
        b->setToolTip(hint);
        b->setArrowType(type);
        b->setAutoRaise(true);
        b->setFixedSize(size);
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    auto button = [&](const QString &objectName, const QString &hint, Qt::ArrowType type, auto &&handler) {
        keep(arrow(owner, objectName, hint, type, QSize(13, 22), handler));
    };
    picture(u"paintBookmarks"_s, u"icoBookmark"_s, 22);
    auto *bookmarks = new TBookmarkCombo(owner);
    m_cmbBookMark = bookmarks;
    m_cmbBookMark->setObjectName(u"cmbBookMark"_s);
    // The active document's bookmarks, sorted, blank names left out.
    bookmarks->OnDropDown = [this, bookmarks] {
        // A list such as "b, ,a" splits into three names; the blank one is dropped and the popup
        // shows a, b.
        QStringList names = m_docWindow->GetBookmarkList().split(u',', Qt::SkipEmptyParts);
        names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return n.trimmed().isEmpty(); }),
                    names.end());
        names.sort();
        bookmarks->clear();
        bookmarks->addItems(names);
        // Adding items to an empty combo selects the first one, so the selection is cleared again
        // and no bookmark looks chosen before the user picks one.
        bookmarks->setCurrentIndex(-1);
    };
    m_cmbBookMark->setMaxVisibleItems(10);
    m_cmbBookMark->setFixedWidth(55);
    m_cmbBookMark->setToolTip(u"Go to a Bookmark in the current Document"_s);
    m_cmbBookMark->setCurrentIndex(-1);
    // textActivated comes from a choice by the user, even of the entry already shown, and not from
    // refilling the list in code.
    connect(m_cmbBookMark, &QComboBox::textActivated, this, &TNavigationBar::cmbBookMarkChange);
    keep(m_cmbBookMark);
    picture(u"paintLineNumber"_s, u"icoLineNo"_s, 22);
    m_editLineNo = new QLineEdit(owner);
    m_editLineNo->setObjectName(u"editLineNo"_s);
    // The validator still lets the box be empty or hold 0, so GoToLine checks the range itself.
    m_editLineNo->setValidator(new QIntValidator(0, 999999999, m_editLineNo));
    m_editLineNo->setFixedWidth(48);
    m_editLineNo->setToolTip(u"Go to a Line Number in the current Document"_s);
    m_editLineNo->installEventFilter(this);
    keep(m_editLineNo);
    // The spin button: one control of two arrows, so that it goes wherever the line box goes.
    const QString lineHint = u"Go to a Line Number in the current Document"_s;
    auto *spin = new QWidget(owner);
    spin->setObjectName(u"spinLineNo"_s);
    spin->setToolTip(lineHint);
    spin->setFixedSize(15, 20);
    auto *up = arrow(spin, u"spinLineNoUp"_s, lineHint, Qt::UpArrow, QSize(15, 10), &TNavigationBar::spinLineNoUpClick);
    auto *down = arrow(spin, u"spinLineNoDown"_s, lineHint, Qt::DownArrow, QSize(15, 10),
                       &TNavigationBar::spinLineNoDownClick);
    // There is no layout here: two arrows 10 pixels high, placed at 0 and 10, fill the 20 pixels
    // of the holder.
    up->move(0, 0);
    down->move(0, 10);
    keep(spin);
    button(u"btnPreviousTag"_s, u"Go to the Previous Tag"_s, Qt::LeftArrow, &TNavigationBar::btnPreviousTagClick);
    picture(u"paintTag"_s, u"icoTag"_s, 21);
    button(u"btnNextTag"_s, u"Go to the Next Tag"_s, Qt::RightArrow, &TNavigationBar::btnNextTagClick);
    button(u"btnPreviousError"_s, u"Go to the Previous Error"_s, Qt::LeftArrow, &TNavigationBar::btnPreviousErrorClick);
    picture(u"paintError"_s, u"icoError"_s, 20);
    button(u"btnNextError"_s, u"Go to the Next Error"_s, Qt::RightArrow, &TNavigationBar::btnNextErrorClick);
    UpdateEnabled(false);
}

TKVDocument *TNavigationBar::Document() const
{
    return m_mdi->DocumentCount() > 0 ? m_mdi->ActiveDocument() : nullptr;
}

void TNavigationBar::UpdateEnabled(bool documentOpen)
{
    for (QWidget *control : m_documentControls)
        control->setEnabled(documentOpen);
}

// Gives the line of the selection's end as an index counted from 0, which the spin handlers raise
// by 1. Without a document it is 0 too, so the result alone does not tell the two cases apart.
qsizetype TNavigationBar::GetCaretLine() const
{
    TKVDocument *doc = Document();
    if (!doc)
        return 0;
    const qsizetype caret = m_mdi->Active()->GetSelStart() + m_mdi->Active()->GetSelLength();
    return doc->GetLineFromOffset(caret);
}

// Call this only with a document open: it works on the active pane and leaves both boxes enabled,
// whatever they were before.
void TNavigationBar::MoveCaret(qsizetype offset)
{
    // Qt takes the focus away from a widget that is disabled, so neither box holds it while the
    // window is activated and the editor receives it.
    m_editLineNo->setEnabled(false);
    m_cmbBookMark->setEnabled(false);
    m_mdi->Active()->SetSelection(offset, 0);
    m_window->activateWindow();
    m_mdi->ActiveEditor()->setFocus();
    m_editLineNo->setEnabled(true);
    m_cmbBookMark->setEnabled(true);
}

void TNavigationBar::GoToLine()
{
    TKVDocument *doc = Document();
    if (!doc)
        return;
    try {
        bool ok = false;
        const qsizetype number = m_editLineNo->text().toLongLong(&ok);
        qsizetype offset = -1;
        // The box counts lines from 1 and the document from 0: 12 in a document of 20 lines asks
        // for the start of line index 11.
        if (ok && number >= 1 && number <= doc->GetLineCount())
            offset = doc->GetLineStart(number - 1);
        if (offset < 0)
            m_editLineNo->setText(QString::number(GetCaretLine()));
        else
            MoveCaret(offset);
    } catch (const std::exception &) {
        // A line the buffer can not answer for moves nothing.
    }
}

void TNavigationBar::spinLineNoUpClick()
{
    if (!Document())
        return;
    const qsizetype line = GetCaretLine() + 1;
    if (m_editLineNo->text().isEmpty())
        m_editLineNo->setText(QString::number(line));
    if (line > 1) {
        m_editLineNo->setText(QString::number(line - 1));
        GoToLine();
    }
}

void TNavigationBar::spinLineNoDownClick()
{
    TKVDocument *doc = Document();
    if (!doc)
        return;
    const qsizetype line = GetCaretLine() + 1;
    if (m_editLineNo->text().isEmpty())
        m_editLineNo->setText(QString::number(GetCaretLine()));
    if (line < doc->GetLineCount()) {
        m_editLineNo->setText(QString::number(line + 1));
        GoToLine();
    }
}

void TNavigationBar::btnTopofDocumentClick()
{
    if (Document())
        MoveCaret(0);
}

void TNavigationBar::btnEndofDocumentClick()
{
    if (TKVDocument *doc = Document())
        MoveCaret(doc->GetLength());
}

void TNavigationBar::btnHeadClick()
{
    TKVDocument *doc = Document();
    if (!doc)
        return;
    const qsizetype at = doc->GetText().indexOf(u"<HEAD>"_s, 0, Qt::CaseInsensitive);
    // The 6 is the length of the searched tag, so a match at 10 puts the caret at 16, right behind
    // it. Without a match the caret and focus stay as they are.
    if (at >= 0)
        MoveCaret(at + 6);
}

void TNavigationBar::btnBodyClick()
{
    TKVDocument *doc = Document();
    if (!doc)
        return;
    const QString text = doc->GetText();
    const qsizetype at = text.indexOf(u"<BODY"_s, 0, Qt::CaseInsensitive);
    const qsizetype end = at < 0 ? -1 : text.indexOf(u'>', at);
    // For "<BODY class=x>" at 20 the bracket is at 33 and the caret goes to 34. With no such tag,
    // or one never closed, the caret goes to the start of the selection, which collapses the
    // selection but still gives the editor the focus.
    MoveCaret(end < 0 ? m_mdi->Active()->GetSelStart() : end + 1);
}

// Returns the start of the first token of the kind that begins at or after the offset, or -1. With
// tokens at 0 to 5 and 5 to 8 and offset 3, the first is passed over because it begins before 3,
// and the second gives 5.
qsizetype TNavigationBar::FindNextTokenOfKind(TKVDocument &document, qsizetype offset, int kind)
{
    const qsizetype length = document.GetLength();
    qsizetype pos = std::max<qsizetype>(offset, 0);
    while (pos < length) {
        qsizetype start = 0, size = 0;
        const int found = document.TokenAt(pos, start, size);
        if (found == kind && start >= offset && size > 0)
            return start;
        // Jumps to the token's end, or by one character when the token is empty or would not lead
        // forward, so the loop always ends.
        pos = size > 0 && start + size > pos ? start + size : pos + 1;
    }
    return -1;
}

// Walks back from the character before the offset. A token the offset lies inside counts: from 7,
// a matching token at 5 to 8 gives 5, and a further search from 5 looks at what ends before it.
qsizetype TNavigationBar::FindPrevTokenOfKind(TKVDocument &document, qsizetype offset, int kind)
{
    qsizetype pos = std::min(offset, document.GetLength()) - 1;
    while (pos >= 0) {
        qsizetype start = 0, size = 0;
        const int found = document.TokenAt(pos, start, size);
        if (found == kind && size > 0 && start < offset)
            return start;
        // Going to the character before the token's start, or back by one for an empty token,
        // keeps the position falling until it drops below 0.
        pos = size > 0 && start <= pos ? start - 1 : pos - 1;
    }
    return -1;
}

void TNavigationBar::NextToken(int kind, bool forward)
{
    TKVDocument *doc = Document();
    if (!doc)
        return;
    const qsizetype selStart = m_mdi->Active()->GetSelStart();
    const qsizetype selEnd = selStart + m_mdi->Active()->GetSelLength();
    try {
        // The document is refreshed before its tokens are read; if that throws, the search still
        // runs on the document as it stands.
        doc->Refresh();
    } catch (const std::exception &) {
    }
    // The forward search begins one past the selection's end. A jump leaves the caret on a token's
    // start, and without the 1 the next click would find that same token again.
    const qsizetype at = forward ? FindNextTokenOfKind(*doc, selEnd + 1, kind) : FindPrevTokenOfKind(*doc, selStart, kind);
    if (at >= 0)
        MoveCaret(at);
}

void TNavigationBar::cmbBookMarkChange()
{
    if (!Document() || m_cmbBookMark->currentText().isEmpty())
        return;
    m_docWindow->GoToBookmark(m_cmbBookMark->currentText());
    m_mdi->ActiveEditor()->setFocus();
}

bool TNavigationBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only a click and a key are looked at: the field also hears its own end, after the documents
    // have gone with the main window.
    const bool input = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyRelease;
    if (watched == m_editLineNo && input && Document()) {
        if (event->type() == QEvent::MouseButtonPress)
            m_editLineNo->setText(QString::number(GetCaretLine()));
        // Acting on the release means the box already holds what was typed; both the main Return
        // key and the keypad's Enter count.
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_editLineNo->text().isEmpty())
                GoToLine();
        }
    }
    // The base class answers false, so the field still handles the click or key itself.
    return QObject::eventFilter(watched, event);
}
