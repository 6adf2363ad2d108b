/*
 * Builds the document area, two editor panes in a vertical splitter with an option bar below, and
 * keeps it in step with the TMDI object that holds the documents and knows the active pane. Clicks
 * on titles and buttons go to TMDI or are stored in KorvexOptions and applied to the editors;
 * TMDI's signals come back through UpdatePanes, which sets the split, titles and buttons anew.
 * Attach supplies the TMDI pointer, and its destruction clears it, so handlers test it before use.
 * Most view options go to both panes, while overwrite mode and line ends belong to the active pane
 * or document.
 */
#include "ui/docwindow/docpanes.h"

#include "core/strutils.h"
#include "ui/docwindow/mdi.h"
#include "core/documentweight.h"
#include "core/options.h"
#include "documents/languagedocuments.h"
#include "editor/generictexteditor.h"
#include "platform/programfolder.h"
#include "ui/common/notices.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

QToolButton *titleButton(QWidget *parent, const QString &name, Qt::ArrowType arrow, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(16, 16);
    button->setToolTip(hint);
    // NoArrow leaves the button to a caption that the caller sets.
    if (arrow != Qt::NoArrow)
        button->setArrowType(arrow);
    return button;
}

QToolButton *optionButton(QWidget *parent, const QString &name, const QString &text, const QString &hint, bool toggle)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // A toggle keeps its own checked state, which the click handlers read back as the new value of
    // the option.
    button->setCheckable(toggle);
    button->setText(text);
    button->setToolTip(hint);
    button->setFixedHeight(23);
    button->setMinimumWidth(22);
    return button;
}

// One pane: its title bar over its editor.
QWidget *makePane(QWidget *parent, QWidget *&titleBar, QLabel *&title, QToolButton *&list, QToolButton *&close,
                  QToolButton **openSecond, TGenericTextEditor *&editor, const QString &suffix)
{
    // An empty suffix marks the first pane, giving the names panPane1, panTop and lblTitle; "2"
    // gives panPane2, Panel2 and lblTitle2. The widgets are handed back through the reference
    // parameters.
    auto *pane = new QWidget(parent);
    pane->setObjectName(u"panPane"_s + (suffix.isEmpty() ? u"1"_s : suffix));
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    titleBar = new QWidget(pane);
    titleBar->setObjectName(suffix.isEmpty() ? u"panTop"_s : u"Panel2"_s);
    titleBar->setFixedHeight(22);
    titleBar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(titleBar);
    row->setContentsMargins(3, 0, 3, 0);
    row->setSpacing(2);
    list = titleButton(titleBar, u"spdDocuments"_s + suffix, Qt::DownArrow, u"Switch to Another Document"_s);
    title = new QLabel(u"Untitled"_s, titleBar);
    title->setObjectName(u"lblTitle"_s + suffix);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // A title with angle brackets appears as written and is not taken for rich text.
    title->setTextFormat(Qt::PlainText);
    title->setMinimumWidth(20);
    // The label's wish for width is ignored, so a long title is cut off and does not force the
    // pane wider; 20 pixels remain as the least.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(list);
    row->addWidget(title, 1);
    // Null for the second pane, which offers no button for opening a second one.
    if (openSecond) {
        *openSecond = titleButton(titleBar, u"spdOpenDocument"_s, Qt::DownArrow, u"Open a Document in a Second Window"_s);
        (*openSecond)->setText(u"="_s);
        (*openSecond)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        row->addWidget(*openSecond);
    }
    close = titleButton(titleBar, u"spdClose"_s + suffix, Qt::NoArrow, u"Close"_s);
    close->setText(u"\u00d7"_s);
    row->addWidget(close);
    editor = new TGenericTextEditor(pane);
    editor->setObjectName(u"txtDocument"_s + suffix);
    column->addWidget(titleBar);
    column->addWidget(editor, 1);
    return pane;
}

// A picture of the program folder's pictures; null when it is missing.
QPixmap picture(const QString &file)
{
    return QPixmap(kv::programFile(u"pictures/"_s + file));
}

// Shows the named picture on the button (its resource name kept in the property "glyph"); the
// caption stands in for a missing picture.
void setGlyph(QToolButton *button, const char *resource, const QPixmap &pixmap, const QString &caption)
{
    button->setProperty("glyph", QString::fromLatin1(resource));
    if (pixmap.isNull()) {
        // The old icon is removed too, or it would stay beside a caption that stands for another
        // state.
        button->setIcon(QIcon());
        button->setText(caption);
        return;
    }
    button->setText(QString());
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.size());
}

void setTitleColours(QWidget *bar, QLabel *title, bool active)
{
    QPalette palette = bar->palette();
    // The colours are taken from the application's palette at each call, not from the bar's last
    // ones, so switching back and forth gives the same result and follows a changed palette.
    const QPalette plain = QApplication::palette();
    palette.setColor(QPalette::Window, active ? plain.color(QPalette::Active, QPalette::Highlight)
                                              : plain.color(QPalette::Inactive, QPalette::Mid));
    palette.setColor(QPalette::WindowText, active ? plain.color(QPalette::Active, QPalette::HighlightedText)
                                                  : plain.color(QPalette::Inactive, QPalette::WindowText));
    bar->setPalette(palette);
    title->setPalette(palette);
}

} // namespace

TDocPanes::TDocPanes(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"pnlDocWindow"_s);
    // The tiled background of the document area is not the panes': they keep the ordinary colours.
    QPalette plain = palette();
    const QPalette application = QApplication::palette();
    for (const auto role : {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::Base, QPalette::Text})
        plain.setBrush(role, application.brush(role));
    setPalette(plain);
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    splitEditors = new QSplitter(Qt::Vertical, this);
    splitEditors->setObjectName(u"splitEditors"_s);
    // Neither pane can be dragged shut; the minimum heights of 20 and 40 set below are the limits.
    splitEditors->setChildrenCollapsible(false);
    QWidget *first = makePane(splitEditors, panTop, lblTitle, spdDocuments, spdClose, &spdOpenDocument, txtDocument, QString());
    QWidget *second = makePane(splitEditors, Panel2, lblTitle2, spdDocuments2, spdClose2, nullptr, txtDocument2, u"2"_s);
    first->setMinimumHeight(20);
    second->setMinimumHeight(40);
    splitEditors->addWidget(first);
    splitEditors->addWidget(second);
    // Hidden until UpdatePanes finds that TMDI shows a second pane.
    second->hide();
    column->addWidget(splitEditors, 1);

    panButtons = new QWidget(this);
    panButtons->setObjectName(u"panButtons"_s);
    auto *bar = new QHBoxLayout(panButtons);
    bar->setContentsMargins(0, 0, 4, 0);
    bar->setSpacing(0);
    btnShowButtons = optionButton(panButtons, u"btnShowButtons"_s, u"\u25c2"_s, u"Toggle Document Options"_s, false);
    btnShowButtons->setFixedWidth(16);
    spdSyntax = optionButton(panButtons, u"spdSyntax"_s, u"Syn"_s, u"Syntax Highlighting"_s, true);
    spdTag = optionButton(panButtons, u"spdTag"_s, u"Tag"_s, u"Tag Highlighting"_s, true);
    spdGutter = optionButton(panButtons, u"spdGutter"_s, u"#"_s, u"Gutter"_s, true);
    spdWordWrap = optionButton(panButtons, u"spdWordWrap"_s, u"\u21b5"_s, u"Word Wrap"_s, true);
    spdFields = optionButton(panButtons, u"spdFields"_s, u"\u00b6"_s, u"Show Hidden Fields"_s, true);
    spdInsert = optionButton(panButtons, u"spdInsert"_s, u"Ovr"_s, u"Overwrite Text"_s, true);
    spdFormat = optionButton(panButtons, u"spdFormat"_s, u"UNIX"_s, u"File end of line type"_s, false);
    lblDocWeight = new QLabel(u"Weight"_s, panButtons);
    lblDocWeight->setObjectName(u"lblDocWeight"_s);
    lblDocWeight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblDocWeight->setToolTip(u"Click to Refresh/Display the current documents weight"_s);
    lblDocWeight->installEventFilter(this);
    bar->addWidget(btnShowButtons);
    // The six toggles' pictures, one strip of 16 x 16 pictures in their order.
    const QPixmap options = picture(u"docoptions.png"_s);
    const char *resources[] = {"Syntax", "Tag", "Gutter", "WordWrap", "Fields", "Insert"};
    int index = 0;
    // The order must match both the names above and the strip. The sixth picture needs a strip at
    // least 96 pixels wide; a button that the strip does not reach keeps its caption.
    for (QToolButton *button : {spdSyntax, spdTag, spdGutter, spdWordWrap, spdFields, spdInsert}) {
        if (options.width() >= 16 * (index + 1))
            setGlyph(button, resources[index], options.copy(16 * index, 0, 16, 16), button->text());
        ++index;
        button->setFixedWidth(22);
        bar->addWidget(button);
    }
    bar->addStretch(1);
    bar->addWidget(lblDocWeight);
    bar->addSpacing(6);
    bar->addWidget(spdFormat);
    column->addWidget(panButtons);

    connect(spdClose, &QToolButton::clicked, this, &TDocPanes::spdCloseClick);
    connect(spdClose2, &QToolButton::clicked, this, &TDocPanes::spdClose2Click);
    connect(spdDocuments, &QToolButton::clicked, this, &TDocPanes::spdDocumentsClick);
    connect(spdDocuments2, &QToolButton::clicked, this, &TDocPanes::spdDocuments2Click);
    connect(spdOpenDocument, &QToolButton::clicked, this, &TDocPanes::spdOpenDocumentClick);
    connect(spdSyntax, &QToolButton::clicked, this, &TDocPanes::spdSyntaxClick);
    connect(spdTag, &QToolButton::clicked, this, &TDocPanes::spdTagClick);
    connect(spdGutter, &QToolButton::clicked, this, &TDocPanes::spdGutterClick);
    connect(spdWordWrap, &QToolButton::clicked, this, &TDocPanes::spdWordWrapClick);
    connect(spdFields, &QToolButton::clicked, this, &TDocPanes::spdFieldsClick);
    connect(spdInsert, &QToolButton::clicked, this, &TDocPanes::spdInsertClick);
    connect(spdFormat, &QToolButton::clicked, this, &TDocPanes::spdFormatClick);
    connect(btnShowButtons, &QToolButton::clicked, this, &TDocPanes::btnShowButtonsClick);

    for (QWidget *w : {static_cast<QWidget *>(lblTitle), static_cast<QWidget *>(lblTitle2)})
        w->installEventFilter(this);
    // The editor itself reports the focus, its viewport the mouse and the context menu, so both
    // are watched.
    for (TGenericTextEditor *pane : {txtDocument, txtDocument2}) {
        pane->installEventFilter(this);
        pane->viewport()->installEventFilter(this);
        // Both panes report to the one button. setChecked does not emit clicked, so this does not
        // run spdInsertClick in return.
        pane->OnOverTypeChange = [this](bool on) { spdInsert->setChecked(on); };
        // Scrolling a pane with its vertical bar makes that pane the active one (the wheel over its
        // text scrolls it without that).
        QScrollBar *bar = pane->verticalScrollBar();
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, pane, bar](int) {
            // The action also arises from keys and from code, so the pointer must be over the bar
            // or the slider held down. A pane that is active already needs nothing.
            if (!m_mdi || pane == m_mdi->ActiveEditor() || !(bar->underMouse() || bar->isSliderDown()))
                return;
            const int index = pane == txtDocument ? 0 : 1;
            if (!m_mdi->PaneDocument(index) || (index == 1 && !m_mdi->IsSecondPaneVisible()))
                return;
            m_mdi->SetActivePane(index, true);
            pane->setFocus();
        });
    }
    // With no widget focused while the program is active, the keys go to the active pane again.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // A null widget means that nothing has the focus now.
        if (now || !m_mdi || m_mdi->DocumentCount() == 0)
            return;
        // Put off until the current focus change is over, when another widget may have taken the
        // focus. All conditions are therefore tested again, and the active window is required so
        // that the focus is not drawn away from a dialog.
        QTimer::singleShot(0, this, [this] {
            if (m_mdi && !QApplication::focusWidget() && window()->isActiveWindow() && m_mdi->DocumentCount() > 0
                && m_mdi->ActiveEditor()->isVisible())
                m_mdi->ActiveEditor()->setFocus();
        });
    });

    // The tag button has to be set before SetDisplay, which passes its state on through
    // ApplyTagHighlighting.
    if (KorvexOptions) {
        spdSyntax->setChecked(KorvexOptions->HTMLSyntax());
        spdTag->setChecked(KorvexOptions->HTMLTagColor());
        SetOptionBarLarge(KorvexOptions->EditorToolbarLarge());
    }
    // m_made is still unset during this first call, so SetDisplay leaves out the syntax filters;
    // later calls include them.
    SetDisplay();
    m_made = true;
}

TDocPanes::~TDocPanes()
{
    // The application's signals stop reaching this object as its own part goes: QWidget's destructor,
    // which runs after this one, frees the children, which moves the focus.
    disconnect(qApp, nullptr, this, nullptr);
    // The editors are children and outlive this body, while their callbacks use this object and
    // its button.
    for (TGenericTextEditor *pane : {txtDocument, txtDocument2})
        pane->OnOverTypeChange = nullptr;
}

void TDocPanes::Attach(TMDI *mdi)
{
    m_mdi = mdi;
    connect(mdi, &TMDI::PanesChanged, this, &TDocPanes::UpdatePanes);
    connect(mdi, &TMDI::DocumentsChanged, this, &TDocPanes::UpdatePanes);
    // The document window closes with its last document: with the gutter on, the first pane's
    // gutter width is kept for the next document and the next run. A gutter dragged shut leaves
    // the stored width alone (the gutter would come back switched on and out of reach).
    connect(mdi, &TMDI::DocumentsChanged, this, [this, hadDocuments = false]() mutable {
        // hadDocuments lives in the handler between calls, so the width is stored only on the step
        // from some documents to none: going from two to one stores nothing, from one to none
        // does.
        const bool any = m_mdi && m_mdi->DocumentCount() > 0;
        if (hadDocuments && !any && KorvexOptions && spdGutter->isChecked()) {
            if (const int width = txtDocument->GetGutterWidth(); width > 0)
                KorvexOptions->SetGutterWidth(width);
        }
        hadDocuments = any;
    });
    // The tests for a null m_mdi throughout the class depend on this.
    connect(mdi, &QObject::destroyed, this, [this] { m_mdi = nullptr; });
    // Shows the present state at once, without waiting for the next signal.
    UpdatePanes();
}

void TDocPanes::UpdatePanes()
{
    if (!m_mdi)
        return;
    QWidget *second = txtDocument2->parentWidget();
    const bool split = m_mdi->IsSecondPaneVisible();
    // True just when the pane's state differs from the wanted one: hidden though split, or shown
    // though not split. isHidden is asked because isVisible is also false while the window around
    // the pane is not shown. A division the user has dragged is thus left alone by later updates.
    if (second->isHidden() == split) {
        second->setVisible(split);
        // Opened: the two panes share the height half and half.
        if (split) {
            const int height = splitEditors->height();
            // The second pane takes the odd pixel: 401 gives 200 and 201.
            splitEditors->setSizes({height / 2, height - height / 2});
        }
    }
    spdOpenDocument->setVisible(!split);
    lblTitle->setText(TMDI::TitleOf(m_mdi->PaneDocument(0)));
    lblTitle2->setText(TMDI::TitleOf(m_mdi->PaneDocument(1)));
    const bool firstActive = m_mdi->IsFirstPaneActive();
    setTitleColours(panTop, lblTitle, firstActive);
    setTitleColours(Panel2, lblTitle2, !firstActive);
    // The overwrite button shows the active pane's state.
    spdInsert->setChecked(m_mdi->ActiveEditor()->GetOverType());
    ShowLineEndGlyph();
}

bool TDocPanes::eventFilter(QObject *watched, QEvent *event)
{
    // Only a context menu request over the gutter is consumed below; everything else still reaches
    // its widget.
    if (!m_mdi)
        return QWidget::eventFilter(watched, event);
    for (TGenericTextEditor *pane : {txtDocument, txtDocument2}) {
        if (watched != pane->viewport())
            continue;
        if (event->type() == QEvent::MouseButtonRelease) {
            // After a drag of the gutter's edge.
            QTimer::singleShot(0, this, &TDocPanes::SyncGutterWidth);
        } else if (event->type() == QEvent::ContextMenu) {
            // A right press opens the gutter's menu itself (the document window's mouse handling),
            // unless it only activated the pane; the request that follows it asks for nothing more.
            const auto *request = static_cast<QContextMenuEvent *>(event);
            const QPoint p = request->pos();
            // Left of the text area lies the gutter. A request from the keyboard opens the menu
            // here; one from the mouse is only swallowed.
            if (p.x() < pane->TextAreaLeft()) {
                if (request->reason() != QContextMenuEvent::Mouse)
                    ShowGutterMenu(pane->viewport()->mapToGlobal(p));
                return true;
            }
        }
    }
    if (event->type() == QEvent::FocusIn && (watched == txtDocument || watched == txtDocument2)) {
        // The pane that gets the focus becomes the active one.
        const int pane = watched == txtDocument ? 0 : 1;
        // A pane without a document does not become active, and the comparison keeps a focus
        // change made by the activation itself from starting it again.
        if (m_mdi->ActiveEditor() != watched && m_mdi->PaneDocument(pane))
            m_mdi->SetActivePane(pane, false);
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (watched == lblTitle && !m_mdi->IsFirstPaneActive()) {
            m_mdi->SetActivePane(0, true);
            txtDocument->setFocus();
        } else if (watched == lblTitle2 && m_mdi->IsFirstPaneActive() && m_mdi->IsSecondPaneVisible()) {
            m_mdi->SetActivePane(1, true);
            txtDocument2->setFocus();
        } else if (watched == lblDocWeight && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            lblDocWeightClick();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- title bars -------------------------------------------------------------------------------------

void TDocPanes::spdCloseClick()
{
    if (!m_mdi)
        return;
    // Disabled while the close runs, so a second click during it can not start another close.
    spdClose->setEnabled(false);
    // Closing works on the active document, so the pane whose button was clicked is made active
    // first.
    if (!m_mdi->IsFirstPaneActive())
        m_mdi->SetActivePane(0, true);
    // A close handler, where one is set, takes the place of TMDI's own closing.
    if (m_close)
        m_close();
    else
        m_mdi->CloseActiveDocument();
    spdClose->setEnabled(true);
}

void TDocPanes::spdClose2Click()
{
    if (!m_mdi)
        return;
    // The same order as in spdCloseClick: the pane first, then the close, which acts on whatever
    // is active.
    if (m_mdi->IsFirstPaneActive())
        m_mdi->SetActivePane(1, true);
    if (m_close)
        m_close();
    else
        m_mdi->CloseActiveDocument();
}

void TDocPanes::ShowDocumentList(QToolButton *button, std::function<void(int)> chosen)
{
    // Callers have tested m_mdi. The names are added in TMDI's order, so a row number in the list
    // is also the document's index.
    QStringList names;
    for (int i = 0; i < m_mdi->DocumentCount(); ++i)
        names << TMDI::ListNameOf(m_mdi->Document(i));
    auto *list = new TfrmGenericList(window());
    list->setObjectName(u"frmDocumentList"_s);
    list->SetItems(names);
    list->SetItemIndex(m_mdi->ActiveIndex());
    list->SetCloseHandler([chosen = std::move(chosen)](TfrmGenericList *sender) {
        const int index = sender->GetItemIndex();
        // A negative index means the list closed without a choice.
        if (index >= 0)
            chosen(index);
    });
    list->move(button->mapToGlobal(QPoint(0, button->height())));
    // show returns at once and the choice arrives later. The callers' handlers therefore hold a
    // QPointer to the panes and test it, and m_mdi, before use.
    list->show();
}

void TDocPanes::spdDocumentsClick()
{
    if (!m_mdi || m_mdi->DocumentCount() == 0)
        return;
    // This pane is made active before the list opens, so that the list marks its document and the
    // later switch starts from it.
    if (!m_mdi->IsFirstPaneActive())
        m_mdi->SetActivePane(0, true);
    QPointer<TDocPanes> self(this);
    ShowDocumentList(spdDocuments, [self](int index) {
        if (self && self->m_mdi)
            self->m_mdi->SwitchToDocument(index);
    });
}

void TDocPanes::spdDocuments2Click()
{
    if (!m_mdi || m_mdi->DocumentCount() == 0)
        return;
    // As for the first pane's list, with the second pane made active.
    if (m_mdi->IsFirstPaneActive())
        m_mdi->SetActivePane(1, true);
    QPointer<TDocPanes> self(this);
    ShowDocumentList(spdDocuments2, [self](int index) {
        if (self && self->m_mdi)
            self->m_mdi->SwitchToDocument(index);
    });
}

void TDocPanes::spdOpenDocumentClick()
{
    if (!m_mdi || m_mdi->DocumentCount() == 0)
        return;
    QPointer<TDocPanes> self(this);
    ShowDocumentList(spdOpenDocument, [self](int index) {
        if (!self || !self->m_mdi)
            return;
        // The active pane is left as it is until a document is chosen; a list closed without a
        // choice changes nothing.
        self->m_mdi->ShowInSecondPane(index);
        self->txtDocument2->setFocus();
    });
}

// --- option bar -------------------------------------------------------------------------------------

void TDocPanes::ApplySyntaxFilters()
{
    // Hands the stored filters to the language host's managers, which the documents share. Open
    // documents are refreshed only when the HTML filter text differs from the one in force.
    if (!KorvexOptions)
        return;
    ILanguageHost &host = kv::LanguageHost();
    try {
        IElementSyntaxManager *elements = host.GetRuzodirUvarodEzi();
        const QString html = KorvexOptions->HTMLSyntaxFilter();
        // A manager other than the one seen last counts as a change even with an equal filter, so
        // listeners to HtmlSyntaxChanged learn of it.
        bool changed = elements && elements != m_filteredManager;
        if (elements && elements->GetFilter() != html) {
            elements->SetFilter(html);
            changed = true;
            for (int i = 0; m_mdi && i < m_mdi->DocumentCount(); ++i) {
                // Caught for each document, so that one failure does not keep the rest from being
                // refreshed.
                try {
                    m_mdi->Document(i)->Refresh();
                } catch (const std::exception &) {
                }
            }
        }
        m_filteredManager = elements;
        if (changed)
            Q_EMIT HtmlSyntaxChanged();
        // The script filters are set at every call without a comparison and do not refresh the
        // documents.
        if (IScriptSyntaxManager *scripts = host.GetScriptSyntaxManager()) {
            scripts->SetAspFilter(KorvexOptions->ASPSyntaxFilter());
            scripts->SetDomFilter(KorvexOptions->DOMSyntaxFilter());
            scripts->SetFilter(TScriptLanguage::JavaScript, KorvexOptions->JavaScriptSyntaxFilter());
            scripts->SetFilter(TScriptLanguage::VBScript, KorvexOptions->VBScriptSyntaxFilter());
        }
    } catch (const std::exception &) {
    }
    // Reached after a caught exception too, so the active editor is drawn again in any case.
    if (m_mdi && m_mdi->ActiveDocument())
        m_mdi->ActiveEditor()->InvalidateLines(0, -1);
}

void TDocPanes::LoadEditorAppearance()
{
    const QString file = kv::programFile(u"SyntaxColoring/appearance.col"_s);
    // Without the file the panes keep the appearance they have.
    if (!QFileInfo::exists(file))
        return;
    for (TGenericTextEditor *pane : {txtDocument, txtDocument2}) {
        // Each pane loads for itself; a failure in one does not stop the other.
        try {
            pane->LoadAppearanceFromFile(file);
        } catch (const std::exception &) {
        }
    }
}

void TDocPanes::SetDisplay()
{
    if (!KorvexOptions)
        return;
    // Filters and appearance file come first and the single options after them, so where the file
    // and an option set the same thing, the option wins.
    if (m_made)
        ApplySyntaxFilters();
    LoadEditorAppearance();
    ApplyTagHighlighting();
    const bool gutter = KorvexOptions->ShowGutter();
    for (TGenericTextEditor *pane : {txtDocument, txtDocument2}) {
        pane->SetShowLineNumber(KorvexOptions->LineGutter());
        pane->SetGutterPattern(KorvexOptions->ImageGutter());
        pane->SetDimWhitespace(KorvexOptions->EditDimWhiteSpace());
        pane->SetRightMarginVisible(KorvexOptions->EditRightM());
        pane->SetRightMargin(KorvexOptions->EditRightMSize());
        pane->SetShowToolTips(KorvexOptions->DocumentToolTips());
        pane->SetProperty(dispAutoIndent, KorvexOptions->EditAutoIndent());
        pane->SetTabAsSpaces(KorvexOptions->EditTabsAsSpaces());
        pane->SetTabSize(KorvexOptions->EditTabSize());
        // A width of 0 is how the gutter is switched off; the stored width stays for when it
        // returns.
        pane->SetGutterWidth(gutter ? KorvexOptions->GutterWidth() : 0);
        pane->SetWordWrap(KorvexOptions->EditWordWrap());
        pane->SetProperty(dispShowHidden, KorvexOptions->EditPara());
    }
    spdGutter->setChecked(gutter);
    spdWordWrap->setChecked(txtDocument->GetWordWrap());
    spdFields->setChecked(KorvexOptions->EditPara());
    // The constructor's call ends here, as Attach has not yet run.
    if (!m_mdi)
        return;
    // Every open document takes the colours and the validation markers again.
    for (int i = 0; i < m_mdi->DocumentCount(); ++i) {
        TKVDocument *doc = m_mdi->Document(i);
        // Colours that can not be loaded do not keep this document from its validation styles, nor
        // the next one from its colours.
        try {
            doc->LoadSyntaxColours();
        } catch (const std::exception &) {
        }
        TMDI::ApplyValidationStyles(doc);
    }
    if (TGenericTextEditor *pane = m_mdi->ActiveEditor())
        pane->viewport()->update();
}

void TDocPanes::ApplyHTMLSyntaxOption()
{
    if (!m_mdi || !KorvexOptions)
        return;
    // Read from the options, not from the button, so spdSyntaxClick has to store the new state
    // before it calls this.
    const bool on = KorvexOptions->HTMLSyntax();
    for (int i = 0; i < m_mdi->DocumentCount(); ++i) {
        try {
            m_mdi->Document(i)->EnableSyntaxCheck(on);
        } catch (const std::exception &) {
            // The next document still gets the option.
        }
    }
}

void TDocPanes::spdSyntaxClick()
{
    // Without options the click changes no document, since ApplyHTMLSyntaxOption returns early.
    if (KorvexOptions)
        KorvexOptions->SetHTMLSyntax(spdSyntax->isChecked());
    ApplyHTMLSyntaxOption();
}

void TDocPanes::spdTagClick()
{
    if (KorvexOptions)
        KorvexOptions->SetHTMLTagColor(spdTag->isChecked());
    ApplyTagHighlighting();
}

void TDocPanes::ApplyTagHighlighting()
{
    // Takes the button's state, unlike the syntax option, and so works without KorvexOptions. The
    // callback, if set, receives the state before the active editor is redrawn.
    if (m_tagHighlighting)
        m_tagHighlighting(spdTag->isChecked());
    if (m_mdi && m_mdi->ActiveDocument())
        m_mdi->ActiveEditor()->InvalidateLines(0, -1);
}

void TDocPanes::spdGutterClick()
{
    // The width to restore comes from the options, so nothing can be done without them.
    if (!KorvexOptions)
        return;
    KorvexOptions->SetShowGutter(spdGutter->isChecked());
    for (TGenericTextEditor *pane : {txtDocument, txtDocument2})
        pane->SetGutterWidth(spdGutter->isChecked() ? KorvexOptions->GutterWidth() : 0);
}

void TDocPanes::popHideGutterClick()
{
    // setChecked does not emit clicked, so the click handler is called by hand to store the option
    // and narrow both panes.
    spdGutter->setChecked(false);
    spdGutterClick();
}

void TDocPanes::popLineNumbersClick()
{
    if (!KorvexOptions)
        return;
    // The new value is the reverse of the stored option, not the menu entry's check;
    // ShowGutterMenu sets that check from the option each time it builds the menu.
    const bool numbers = !KorvexOptions->LineGutter();
    for (TGenericTextEditor *pane : {txtDocument, txtDocument2})
        pane->SetShowLineNumber(numbers);
    KorvexOptions->SetLineGutter(numbers);
}

void TDocPanes::ShowGutterMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(u"popGutter"_s);
    // popup returns while the menu is still open, so the menu lives on the heap and deletes itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *hide = menu->addAction(u"&Hide Gutter"_s, this, &TDocPanes::popHideGutterClick);
    hide->setObjectName(u"popShowGutter"_s);
    QAction *numbers = menu->addAction(u"&Display Line Numbers"_s, this, &TDocPanes::popLineNumbersClick);
    numbers->setObjectName(u"popGutterLineNumber"_s);
    numbers->setCheckable(true);
    numbers->setChecked(KorvexOptions && KorvexOptions->LineGutter());
    menu->popup(globalPos);
}

void TDocPanes::SyncGutterWidth()
{
    // Carries a dragged gutter width over to the other pane. Dragging the active pane's gutter
    // from 0 to 30 checks the button, stores the option and, once the left button is up, gives the
    // other pane 30 as well.
    if (!m_mdi || !KorvexOptions)
        return;
    TGenericTextEditor *active = m_mdi->ActiveEditor();
    if (!active)
        return;
    // A gutter dragged open turns the gutter option on at once.
    if (active->GetGutterWidth() > 0 && !spdGutter->isChecked()) {
        spdGutter->setChecked(true);
        KorvexOptions->SetShowGutter(true);
    }
    // While the drag goes on, the other pane keeps its width.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        return;
    TGenericTextEditor *other = active == txtDocument ? txtDocument2 : txtDocument;
    other->SetGutterWidth(active->GetGutterWidth());
}

void TDocPanes::spdWordWrapClick()
{
    if (!KorvexOptions)
        return;
    // Stored, then applied to both panes, so a pane opened later already has the same wrapping.
    KorvexOptions->SetEditWordWrap(spdWordWrap->isChecked());
    for (TGenericTextEditor *pane : {txtDocument, txtDocument2})
        pane->SetWordWrap(spdWordWrap->isChecked());
}

void TDocPanes::spdFieldsClick()
{
    // The panes follow the button even without options; the choice is then just not stored.
    if (KorvexOptions)
        KorvexOptions->SetEditPara(spdFields->isChecked());
    for (TGenericTextEditor *pane : {txtDocument, txtDocument2})
        pane->SetProperty(dispShowHidden, spdFields->isChecked());
}

void TDocPanes::spdInsertClick()
{
    // Goes to the active editor alone and is not stored, which is why UpdatePanes reads the
    // button's state back from the editor.
    if (m_mdi)
        m_mdi->ActiveEditor()->SetOverType(spdInsert->isChecked());
}

void TDocPanes::spdFormatClick()
{
    if (!m_mdi)
        return;
    if (TKVDocument *doc = m_mdi->ActiveDocument()) {
        // Each click goes one step round: 0 (MAC) to 1 (UNIX), 1 to 2 (WIN), 2 back to 0. Any
        // other value also leads to 0.
        const int type = doc->GetLineEndType();
        doc->SetLineEndType(type == 0 ? 1 : type == 1 ? 2 : 0);
    }
    ShowLineEndGlyph();
}

void TDocPanes::ShowLineEndGlyph()
{
    const TKVDocument *doc = m_mdi ? m_mdi->ActiveDocument() : nullptr;
    // Without a document, or with a type outside 0 to 2, the button keeps its last picture.
    if (!doc)
        return;
    switch (doc->GetLineEndType()) {
    case 0: setGlyph(spdFormat, "bmpMAC", picture(u"lineendmac.png"_s), u"MAC"_s); break;
    case 1: setGlyph(spdFormat, "bmpUNIX", picture(u"lineendunix.png"_s), u"UNIX"_s); break;
    case 2: setGlyph(spdFormat, "bmpWIN", picture(u"lineendwin.png"_s), u"WIN"_s); break;
    default: break;
    }
}

void TDocPanes::SetOptionBarLarge(bool large)
{
    // Kept for btnShowButtonsClick, which reverses it. The small bar is a strip 8 pixels high on
    // which only the button that enlarges it again remains; the hidden buttons keep their checked
    // states.
    m_largeBar = large;
    for (QToolButton *button : {spdSyntax, spdTag, spdGutter, spdWordWrap, spdFields, spdInsert, spdFormat})
        button->setVisible(large);
    lblDocWeight->setVisible(large);
    if (large)
        setGlyph(btnShowButtons, "bmpDocToolbarCollapse", picture(u"doctoolbarcollapse.png"_s), u"\u25c2"_s);
    else
        setGlyph(btnShowButtons, "bmpDocToolbarExpand", picture(u"doctoolbarexpand.png"_s), u"\u25b8"_s);
    btnShowButtons->setFixedHeight(large ? 22 : 8);
    panButtons->setFixedHeight(large ? 23 : 8);
}

void TDocPanes::btnShowButtonsClick()
{
    SetOptionBarLarge(!m_largeBar);
    // m_largeBar already holds the new state here, as SetOptionBarLarge has just set it.
    if (KorvexOptions)
        KorvexOptions->SetEditorToolbarLarge(m_largeBar);
}

void TDocPanes::lblDocWeightClick()
{
    ShowDocumentWeight();
}

void TDocPanes::ShowDocumentWeight()
{
    const TKVDocument *doc = m_mdi ? m_mdi->ActiveDocument() : nullptr;
    if (!doc)
        return;
    // Worked out only on request, so the label keeps its last figure while the text changes.
    const qint64 size = GetDocumentSize(doc->GetText(), doc->FileName);
    // The whole-number division drops the rest: 2500 bytes show as 2Kb, while 1023 is still given
    // in bytes.
    lblDocWeight->setText(size >= 1024 ? QString::number(size / 1024) + u"Kb "_s : CountText(size, u"%1 Byte "_s, u"%1 Bytes "_s));
}
