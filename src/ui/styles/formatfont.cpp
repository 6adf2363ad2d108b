/*
 * Runs the dialog that formats a text selection or edits one CSS style. A caller sets Mode, the
 * text and the style; PrepareDialog then fills the style from the text, builds the tree for the
 * mode, makes the preview pane and selects the first node. Each page is handed the same style
 * pointer and the current WorkText, and the text comes back when the page is replaced or the
 * dialog closes. FormClose settles ResultText and removes the temporary preview file and the
 * registry marker. A marker found at the next start shows that a run ended with the dialog open.
 */
#include "ui/styles/formatfont.h"

#include "core/appservices.h"
#include "core/fileutils.h"
#include "core/reghelpers.h"
#include "core/taghelpers.h"
#include "styles/tagfunctions.h"
#include "ui/common/ownedwindow.h"
#include "ui/preview/browsercontrol.h"
#include "ui/styles/boxpages.h"
#include "ui/styles/fontgroups.h"
#include "ui/styles/fontpages.h"
#include "ui/styles/pagebase.h"
#include "ui/styles/paragraphpages.h"
#include "ui/styles/previewpanes.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryFile>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {

// Ties a tree caption to the page it opens. Caption must match the node text set in SetUpTreeView,
// and FormName is compared with the objectName of the page on show to avoid building the same page
// twice.
struct TPageKind {
    const char16_t *Caption;
    const char16_t *FormName;
    const char16_t *Heading;
    int Layout; // 0 small preview, 1 tall preview, 2 no preview
    TfrmPageHolder *(*Make)(QWidget *host);
};

// Gives each page class a plain function of one signature, because the address of a constructor
// cannot be taken and stored in the Make column.
template <class Page>
TfrmPageHolder *makePage(QWidget *host)
{
    return new Page(host);
}

const TPageKind pageKinds[] = {
    {u"Font Tags", u"frmFont_Tag", u"Tag Effects...", 0, &makePage<TfrmFont_Tag>},
    {u"Font", u"frmFont_Style", u"Inline Font Styles...", 0, &makePage<TfrmFont_Style>},
    {u"Paragraph", u"frmFont_Paragraph", u"Paragraph Styles...", 1, &makePage<TfrmFont_Paragraph>},
    {u"Borders", u"frmFont_Borders", u"Border Styles...", 1, &makePage<TfrmFont_Borders>},
    {u"Background", u"frmFont_BackGround", u"Background Styles...", 1, &makePage<TfrmFont_BackGround>},
    {u"List", u"frmFont_List", u"List Styles...", 1, &makePage<TfrmFont_List>},
    {u"Details", u"frmFont_Details", u"Details...", 1, &makePage<TfrmFont_Details>},
    {u"Paragraph Tag", u"frmFont_ParagraphTag", u"Paragraph Tag...", 1, &makePage<TfrmFont_ParagraphTag>},
    {u"Degradability", u"frmFont_DegradeStyle", u"Order of Influence", 2, &makePage<TfrmFont_DegradeStyle>},
};

// Returns null for a node without a page. Inline Styles is such a grouping node, and LoadFormPage
// then leaves the page on show as it is.
const TPageKind *pageKindOf(const QString &caption)
{
    for (const TPageKind &kind : pageKinds)
        if (caption == QString::fromUtf16(kind.Caption))
            return &kind;
    return nullptr;
}

// The node pictures, by image index.
QIcon nodeIcon(const QStyle *style, int index)
{
    static const QStyle::StandardPixmap pictures[] = {
        QStyle::SP_FileDialogListView,   // 0 paragraph
        QStyle::SP_TitleBarNormalButton, // 1 borders
        QStyle::SP_FileDialogInfoView,   // 2 details
        QStyle::SP_FileDialogDetailedView, // 3 font
        QStyle::SP_ToolBarHorizontalExtensionButton, // 4 list
        QStyle::SP_DesktopIcon,          // 5 background
        QStyle::SP_FileIcon,             // 6 paragraph tag
        QStyle::SP_FileLinkIcon,         // 7 font tags
        QStyle::SP_DirIcon,              // 8 inline styles
    };
    // An index outside 0 to 8 gives an empty icon. The bound of 9 is the length of the table above
    // and has to change with it.
    return index >= 0 && index < 9 ? style->standardIcon(pictures[index]) : QIcon();
}

} // namespace

// Builds the widgets but loads no page and no preview. PrepareDialog does that once the caller has
// set the mode, text and style.
TfrmFormatFont::TfrmFormatFont(QWidget *parent) : TKvDialog(u"frmFormatFont"_s, parent)
{
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    resize(780, 520);

    // The marker has to be looked for before the next line creates it, or each start would look
    // like one after an unfinished run.
    WasLeftOpen = RegSubkeyExists(MarkersKeyPath(), u"Format_Font"_s);
    CreateRegSubkey(MarkersKeyPath(), u"Format_Font"_s);
    PreviewFileName = CreatePreviewPathAndFile();

    auto *outer = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    outer->addLayout(body, 1);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setAccessibleName(u"Pages"_s);
    TreeView1->setObjectName(u"TreeView1"_s);
    TreeView1->setHeaderHidden(true);
    TreeView1->setFixedWidth(165);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    body->addWidget(TreeView1);

    auto *right = new QVBoxLayout;
    body->addLayout(right, 1);
    lblHeading = new QLabel(u"Tag Attributes"_s, this);
    lblHeading->setObjectName(u"lblHeading"_s);
    QFont heading(u"Arial"_s);
    heading.setBold(true);
    heading.setPointSize(11);
    lblHeading->setFont(heading);
    lblHeading->setAutoFillBackground(true);
    lblHeading->setStyleSheet(u"QLabel { color: white; padding: 4px; background: qlineargradient(x1:0, y1:0, x2:1, "
                              "y2:0, stop:0 #000080, stop:1 #1084d0); }"_s);
    right->addWidget(lblHeading);

    m_rightGrid = new QGridLayout;
    right->addLayout(m_rightGrid, 1);
    pnlFormHolder = new QWidget(this);
    pnlFormHolder->setObjectName(u"pnlFormHolder"_s);
    auto *formLayout = new QVBoxLayout(pnlFormHolder);
    formLayout->setContentsMargins(0, 0, 0, 0);

    pnlBHolder = new QWidget(this);
    pnlBHolder->setObjectName(u"pnlBHolder"_s);
    pnlBHolder->setFixedWidth(220);
    auto *previewLayout = new QVBoxLayout(pnlBHolder);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(2);
    cmbSelectBrowser = new QComboBox(pnlBHolder);
    cmbSelectBrowser->setObjectName(u"cmbSelectBrowser"_s);
    previewLayout->addWidget(cmbSelectBrowser);
    pnlBrowserHolder = new QWidget(pnlBHolder);
    pnlBrowserHolder->setObjectName(u"pnlBrowserHolder"_s);
    pnlBrowserHolder->setAutoFillBackground(true);
    QPalette white = pnlBrowserHolder->palette();
    white.setColor(QPalette::Window, Qt::white);
    pnlBrowserHolder->setPalette(white);
    auto *browserLayout = new QVBoxLayout(pnlBrowserHolder);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(pnlBrowserHolder, 1);
    ResizeBrowser(false);

    auto *buttons = new QHBoxLayout;
    btnHelp = new QPushButton(u"&Help"_s, this);
    btnHelp->setObjectName(u"btnHelp"_s);
    btnOK = new QPushButton(u"&OK"_s, this);
    btnOK->setObjectName(u"btnOK"_s);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(u"&Cancel"_s, this);
    btnCancel->setObjectName(u"btnCancel"_s);
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TKvDialog::ShowHelp);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { LoadFormPage(); });
    // The activated signal follows a user's choice and not setCurrentIndex, so filling the box
    // inside LoadPreviewPanel does not call that method again.
    connect(cmbSelectBrowser, &QComboBox::activated, this, [this] { LoadPreviewPanel(); });
}

// A dialog destroyed without passing through done is closed as cancelled, so that the marker and
// the preview file still go.
TfrmFormatFont::~TfrmFormatFont()
{
    if (!m_closed)
        FormClose(false);
}

QString TfrmFormatFont::CreatePreviewPathAndFile()
{
    // One preview page per dialog, in the program's private temporary folder.
    QTemporaryFile file(GetTempFolder() + u"~kvbrow-XXXXXX.html"_s);
    // Without this the file would be deleted together with the local object, and the returned name
    // would point to nothing.
    file.setAutoRemove(false);
    // When no unique file can be opened, the fixed name is returned without creating a file, so
    // dialogs in that state share one name.
    if (!file.open())
        return GetTempFolder() + u"~kvbrow.html"_s;
    file.write(" \r\n");
    file.close();
    return file.fileName();
}

// Rebuilds the nodes for the current Mode; a mode outside the cases leaves the tree empty. It runs
// again when a page reports a change of mode.
void TfrmFormatFont::SetUpTreeView()
{
    // Clearing the tree can change the current item, and with signals let through that would run
    // LoadFormPage in the middle of the rebuild.
    const QSignalBlocker block(TreeView1);
    TreeView1->clear();
    const auto add = [this](QTreeWidgetItem *parent, const QString &caption, int image) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView1);
        item->setText(0, caption);
        item->setIcon(0, nodeIcon(style(), image));
        return item;
    };
    switch (Mode) {
    case fmCharacterStyle:
        add(nullptr, u"Font"_s, 3);
        add(nullptr, u"Details"_s, 2);
        break;
    case fmBlockStyle:
    case fmListStyle:
        add(nullptr, u"Font"_s, 3);
        add(nullptr, u"Paragraph"_s, 0);
        add(nullptr, u"Borders"_s, 1);
        add(nullptr, u"Background"_s, 5);
        if (Mode == fmListStyle)
            add(nullptr, u"List"_s, 4);
        add(nullptr, u"Details"_s, 2);
        break;
    case fmFormatFont: {
        QTreeWidgetItem *tags = add(nullptr, u"Font Tags"_s, 7);
        // The order of FONT and SPAN and the automatic FONT tags.
        add(tags, u"Degradability"_s, 7);
        QTreeWidgetItem *inlineStyles = add(nullptr, u"Inline Styles"_s, 8);
        add(inlineStyles, u"Font"_s, 3);
        break;
    }
    case fmFormatParagraph: {
        add(nullptr, u"Paragraph Tag"_s, 6);
        QTreeWidgetItem *inlineStyles = add(nullptr, u"Inline Styles"_s, 8);
        add(inlineStyles, u"Font"_s, 3);
        add(inlineStyles, u"Paragraph"_s, 0);
        add(inlineStyles, u"Borders"_s, 1);
        add(inlineStyles, u"Background"_s, 5);
        add(inlineStyles, u"List"_s, 4);
        break;
    }
    default:
        break;
    }
    TreeView1->expandAll();
}

// The order of steps matters. The style is read from the text before the first page is made, and
// the pane is made before the first node is selected, so that SetUpNewForm can hand both to the
// page.
void TfrmFormatFont::PrepareDialog()
{
    // The dialog's own style stands in, so the code below can use Style without a null check.
    if (!Style)
        Style = &m_ownStyle;
    SetUpTreeView();
    Style->Defined = 1;
    if (Mode == fmFormatFont) {
        setWindowTitle(u"Format Font"_s);
        ReadSpanStyle(WorkText, *Style);
    } else if (Mode == fmFormatParagraph) {
        setWindowTitle(u"Format Paragraph"_s);
        CreateGeneralisedStyle(ParagraphTagsOf(WorkText), *Style);
    } else {
        setWindowTitle(u"Editing Style: "_s + Style->Selector);
    }
    SetHelpTopic(Mode == fmFormatFont ? u"ff_Format_Font_Dialog.htm"_s : u"fp_Format_Paragraph_Dialog.htm"_s);
    // Kept before a page can change WorkText; FormClose gives this text back after Cancel.
    InitialText = WorkText;
    LoadPreviewPanel();
    // The tree takes the focus first and opens its first node's page.
    TreeView1->setFocus();
    if (TreeView1->topLevelItemCount() > 0)
        TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
}

// The recursive match also finds child nodes, such as Borders under Inline Styles. Selecting a
// node that is already current sends no signal, so the page stays, yet the result is true.
bool TfrmFormatFont::SelectNode(const QString &caption)
{
    const QList<QTreeWidgetItem *> found = TreeView1->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    TreeView1->setCurrentItem(found.first());
    return true;
}

// Swaps in the page of the current node. Nothing happens when there is no current node, when it
// has no page or when its page is already on show.
void TfrmFormatFont::LoadFormPage()
{
    QTreeWidgetItem *node = TreeView1->currentItem();
    if (!node)
        return;
    const TPageKind *kind = pageKindOf(node->text(0));
    if (!kind)
        return;
    const QString formName = QString::fromUtf16(kind->FormName);
    if (CurrentPage && CurrentPage->objectName() == formName)
        return;
    // Text travels from page to page through the dialog's WorkText. An empty text on the old page
    // is not taken over, so the dialog keeps the one it had.
    if (CurrentPage && !CurrentPage->WorkText.isEmpty())
        WorkText = CurrentPage->WorkText;
    pnlBHolder->setVisible(kind->Layout != 2);
    lblHeading->setText(QString::fromUtf16(kind->Heading));
    TfrmPageHolder *previous = CurrentPage;
    if (previous)
        previous->hide();
    CurrentPage = kind->Make(pnlFormHolder);
    // The layout without a preview needs no rearranging, since a hidden panel takes no room in the
    // grid.
    if (kind->Layout != 2)
        ResizeBrowser(kind->Layout == 1);
    m_pageCaption = node->text(0);
    SetUpNewForm();
    // CurrentPage already points to the new page, so deleting the old one does not clear that
    // pointer.
    delete previous;
}

// Hands the dialog's state to a fresh page. The fields go in before ParseText so that it can use
// them, and the preview is refreshed last, when the text is parsed and the page is visible.
void TfrmFormatFont::SetUpNewForm()
{
    TfrmPageHolder *page = CurrentPage;
    if (!page)
        return;
    page->Mode = Mode;
    page->WorkText = WorkText;
    page->UpperCaseTags = UpperCaseTags;
    // The page gets the pointer and not a copy, so pages opened one after another work on the same
    // TStyle.
    page->Style = Style;
    page->BaseFileName = BaseFileName;
    page->PreviewFileName = PreviewFileName;
    page->NoText = StripTagsFromText(WorkText).isEmpty();
    if (CurrentPane)
        page->PreviewPane = CurrentPane;
    if (Mode == fmFormatFont)
        page->FontTagOuter = FontTagOuterOf(WorkText);
    // Lets the page switch the dialog to another mode. Because the tree's signals are blocked, the
    // rebuild cannot load another page and delete this one while its own code is still running.
    page->ModeChanged = [this](int mode) {
        Mode = mode;
        // The page stays in view until the user picks a node.
        const QSignalBlocker block(TreeView1);
        SetUpTreeView();
    };
    page->ParseText();
    page->show();
    page->RefreshPreview();
}

namespace {

// The previews the dialog offers: the browser control's where one can be made.
QStringList offeredPreviews(bool withBrowserControl)
{
    // The two fixed entries keep the list from being empty, which firstPreview relies on when it
    // takes the last one. The browser control is added last and so becomes the default where it is
    // offered.
    QStringList offered{u"[No Preview]"_s, u"HTML 3.2 Browser"_s};
    if (IsGeckoAvailable())
        offered << u"Gecko"_s;
    if (withBrowserControl)
        offered << BrowserControlName();
    return offered;
}

QStringList offeredPreviews() { return offeredPreviews(GetIEVersion() > 3); }

// The preview a dialog starts with: the one chosen last, the HTML 3.2 one after a run that ended
// with the dialog open, else the last offered.
QString firstPreview(const QStringList &offered, bool wasLeftOpen)
{
    QString wanted = u"HTML 3.2 Browser"_s;
    if (!wasLeftOpen) {
        wanted = ReadRegString(MarkersKeyPath(), u"Preview_Browser"_s);
        if (wanted == u"Internet Explorer"_s) // the browser control's name in earlier releases
            wanted = BrowserControlName();
    }
    // A stored name that is not in the list, such as a browser no longer offered, gives the last
    // entry: of No Preview, HTML 3.2 and Gecko, that is Gecko.
    return offered.contains(wanted) ? wanted : offered.constLast();
}

} // namespace

// Makes the same choice as the first LoadPreviewPanel of a dialog would. The constructor creates
// the marker, so a call made while a dialog is open answers as after an unfinished run.
bool FormatPreviewUsesBrowserControl()
{
    // Whether a browser can be made on this platform is not asked here: finding out makes an OpenGL
    // context, which the start-up leaves to the browser's preparation, off the GUI thread.
    const QStringList offered = offeredPreviews(kv::preview::SystemBrowserInstalled());
    return firstPreview(offered, RegSubkeyExists(MarkersKeyPath(), u"Format_Font"_s)) == BrowserControlName();
}

void TfrmFormatFont::LoadPreviewPanel()
{
    if (cmbSelectBrowser->count() == 0) {
        const QStringList offered = offeredPreviews();
        cmbSelectBrowser->addItems(offered);
        // The name returned by firstPreview is an entry of this same list, so indexOf finds it.
        cmbSelectBrowser->setCurrentIndex(int(offered.indexOf(firstPreview(offered, WasLeftOpen))));
    }
    const QString caption = cmbSelectBrowser->currentText();
    // The first call stores its choice too, so after an unfinished run the fallback to HTML 3.2
    // becomes the remembered preview until another is picked.
    WriteRegString(MarkersKeyPath(), u"Preview_Browser"_s, caption);
    QString formName = u"frmBrowser_Other"_s;
    if (caption == u"[No Preview]"_s)
        formName = u"frmBrowser_None"_s;
    else if (caption == BrowserControlName())
        formName = u"frmBrowser_IE"_s;
    else if (caption == u"Gecko"_s)
        formName = u"frmBrowser_Gecko"_s;
    if (CurrentPane && CurrentPane->objectName() == formName)
        return;
    TfrmBrowserHolder *previous = CurrentPane;
    if (previous)
        previous->hide();
    TfrmBrowserHolder *pane = nullptr;
    // This pane reads WorkText through a callback, so it gets the dialog's text as it is at the
    // time of asking.
    if (formName == u"frmBrowser_None"_s)
        pane = new TfrmBrowser_None(pnlBrowserHolder, [this] { return WorkText; });
    else if (formName == u"frmBrowser_IE"_s)
        pane = new TfrmBrowser_IE(pnlBrowserHolder);
    else if (formName == u"frmBrowser_Gecko"_s)
        pane = new TfrmBrowser_Gecko(pnlBrowserHolder);
    else
        pane = new TfrmBrowser_Other(pnlBrowserHolder);
    pane->StartFileName = PreviewFileName;
    pane->SetUpViewer();
    pane->show();
    delete previous;
    CurrentPane = pane;
    // The page has its own pointer to the pane, and the old pane is deleted by now. On the first
    // call there is no page yet, and SetUpNewForm passes the pane on later.
    if (CurrentPage)
        CurrentPage->PreviewPane = pane;
}

// Arranges form and preview in a grid of two rows and two columns. Tall puts them side by side
// over both rows; otherwise the form takes the upper row and the preview sits below it at the
// right.
void TfrmFormatFont::ResizeBrowser(bool tall)
{
    m_rightGrid->removeWidget(pnlFormHolder);
    m_rightGrid->removeWidget(pnlBHolder);
    if (tall) {
        m_rightGrid->addWidget(pnlFormHolder, 0, 0, 2, 1);
        m_rightGrid->addWidget(pnlBHolder, 0, 1, 2, 1);
        // The other branch fixes both the minimum and the maximum height at 130, so both have to
        // be lifted here.
        pnlBHolder->setMinimumHeight(0);
        pnlBHolder->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_rightGrid->addWidget(pnlFormHolder, 0, 0, 1, 2);
        m_rightGrid->addWidget(pnlBHolder, 1, 1, 1, 1);
        pnlBHolder->setFixedHeight(130);
    }
    m_rightGrid->setRowStretch(0, 1);
    m_rightGrid->setRowStretch(1, tall ? 1 : 0);
    m_rightGrid->setColumnStretch(0, 1);
    m_rightGrid->setColumnStretch(1, 0);
}

// Accept and reject both pass through here. The result is settled before the base class ends the
// dialog, so ResultText is ready when Execute returns.
void TfrmFormatFont::done(int result)
{
    if (!m_closed)
        FormClose(result == QDialog::Accepted);
    TKvDialog::done(result);
}

void TfrmFormatFont::FormClose(bool ok)
{
    m_closed = true;
    // The open page holds the newest text and is deleted below, so the text has to be fetched
    // first.
    if (CurrentPage)
        WorkText = CurrentPage->WorkText;
    DeleteRegSubkey(MarkersKeyPath(), u"Format_Font"_s);
    delete CurrentPane.data();
    delete CurrentPage.data();
    const QString tidied = TidyResultText(WorkText);
    // Cancel puts back the text stored by PrepareDialog, untidied. The style is not restored here;
    // EditStyleRule does that for its caller.
    if (ok) {
        WorkText = tidied;
        ResultText = tidied;
    } else {
        WorkText = InitialText;
        ResultText = InitialText;
    }
    if (!PreviewFileName.isEmpty() && QFile::exists(PreviewFileName))
        QFile::remove(PreviewFileName);
}

std::optional<QString> RunFormatTextDialog(QWidget *parent, int mode, const QString &selection, const QString &fileName)
{
    // Declared ahead of the dialog, and so destroyed after it, because the dialog is given a
    // pointer to it.
    TStyle style;
    TOwnedWindow<TfrmFormatFont> dialog(parent);
    dialog->Mode = mode;
    dialog->WorkText = selection;
    dialog->UpperCaseTags = true;
    dialog->BaseFileName = fileName;
    dialog->Style = &style;
    dialog->PrepareDialog();
    if (!dialog->Execute())
        return std::nullopt;
    return RemoveEmptyStyleAttr(dialog->ResultText);
}

bool EditStyleRule(QWidget *parent, TStyle &style, int mode, const QString &baseFileName)
{
    // The dialog works on the caller's style directly, and PrepareDialog already sets its Defined
    // field, so the copy is taken before the dialog gets the pointer.
    const TStyle before = style;
    TOwnedWindow<TfrmFormatFont> dialog(parent);
    dialog->Mode = mode;
    dialog->UpperCaseTags = true;
    dialog->BaseFileName = baseFileName;
    dialog->Style = &style;
    dialog->PrepareDialog();
    const bool ok = dialog->Execute();
    if (!ok)
        style = before;
    return ok;
}

} // namespace kv::styles
