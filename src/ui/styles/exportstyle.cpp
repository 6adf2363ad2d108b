/*
 * Runs a wizard that puts a style or a whole style sheet into HTML documents, by inserting the
 * rules or by linking to the sheet. A sheet starts on page 0 and goes to the targets on page 3;
 * anything else starts on page 1 and goes on to the tag choice on page 2 or to page 3. The radio
 * buttons and the target list hold the wizard's state: UpdateButtons derives from them which steps
 * are offered, and Finish what is to be done. Open documents are edited directly, while a website
 * or folder gets a copy of the sheet and a linking run over its files.
 */
#include "ui/styles/exportstyle.h"

#include "core/fileutils.h"
#include "core/helpservice.h"
#include "core/insidefolder.h"
#include "core/options.h"
#include "core/wholefile.h"
#include "documents/kvdocument.h"
#include "platform/dialogs.h"
#include "ui/common/filequestions.h"
#include "ui/common/ownedwindow.h"
#include "ui/docwindow/mdi.h"
#include "ui/styles/linkstyles.h"
#include "ui/styles/stylestore.h"
#include "ui/styles/stylewebsites.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidgetItem>

using namespace Qt::Literals::StringLiterals;

namespace kv::styles {

namespace {

// Used both in the text put into documents and in the messages.
const QString lineBreak = u"\r\n"_s;
// These four texts are the entries of cmbTarget and also the keys by which UpdateButtons and
// Finish tell the targets apart, so list and tests have to share them.
const QString targetCurrent = u"Currently Selected HTML Document"_s;
const QString targetOpen = u"All Opened HTML Documents"_s;
const QString targetWebSite = u"All Documents in a Website"_s;
const QString targetFolder = u"All HTML Documents in a Directory..."_s;

// Builds one wizard page, with the text on top and the spare room at the bottom. The layout makes
// the page the parent of the widgets, which the constructor creates without one. The page then
// owns them, and the radio buttons of one page exclude each other without touching those of
// another.
QWidget *page(const QString &text, const QList<QWidget *> &widgets)
{
    auto *w = new QWidget;
    auto *layout = new QVBoxLayout(w);
    auto *label = new QLabel(text, w);
    label->setWordWrap(true);
    layout->addWidget(label);
    for (QWidget *c : widgets)
        layout->addWidget(c);
    layout->addStretch();
    return w;
}

} // namespace

// Puts the text and a line break just before the first closing head tag, found in any letter case.
// The length replaced is 0, so nothing is removed. With a null document or no such tag the answer
// is false and nothing changes.
bool InsertBeforeHead(TKVDocument *document, const QString &text)
{
    if (!document)
        return false;
    const qsizetype at = document->GetText().indexOf(u"</head>"_s, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    document->ReplaceRange(at, 0, text + lineBreak);
    return true;
}

// While the hook is empty, the browse button opens the real folder dialog. The static gives each
// call the same object, so a function assigned through the reference stays in force until it is
// replaced.
std::function<QString(QWidget *)> &TfrmExportStyle::FolderHook()
{
    static std::function<QString(QWidget *)> hook;
    return hook;
}

// Works like FolderHook, but for the browse button beside the website list.
std::function<QString(QWidget *)> &TfrmExportStyle::WebSiteFileHook()
{
    static std::function<QString(QWidget *)> hook;
    return hook;
}

// Takes what it needs from the node here: the caption, the inline style and the rules. Later steps
// work from these copies and do not go back to the tree. The pages are built before the signals
// are connected, and the starting page is chosen last.
TfrmExportStyle::TfrmExportStyle(QTreeWidgetItem *node, const QString &sheetPath, TExportDocuments documents, QWidget *parent)
    : QDialog(parent), m_sheetPath(sheetPath), m_documents(std::move(documents)), m_isSheet(GetTreeNodeLevel(node) == 2)
{
    m_caption = node ? node->text(0) : QString();
    // Finish puts a DIV or SPAN tag into the document only when m_hasStyle is set.
    if (const TStyle *style = StyleOf(node)) {
        m_hasStyle = true;
        m_inlineStyle = style->GetInlineStyle();
    }
    CollectStyleRules(node, m_rules);
    setObjectName(u"frmExportStyle"_s);
    setWindowTitle(u"Apply Style Sheet"_s);
    LoadStyleSheetLocations(LocationList, false);
    auto *layout = new QVBoxLayout(this);
    lblHeading = new QLabel(this);
    QFont bold = lblHeading->font();
    bold.setBold(true);
    lblHeading->setFont(bold);
    layout->addWidget(lblHeading);
    Pages = new QStackedWidget(this);
    layout->addWidget(Pages, 1);

    rbInsert = new QRadioButton(u"Insert style contents into document(s)."_s);
    rbLink = new QRadioButton(u"Link docs (or a website) to selected style sheet."_s);
    Pages->addWidget(page(u"If you want to link a style sheet to a website or to a currently open document, select \"Link "
                          "documents (or a website) to selected style sheet.\""_s,
                          {rbInsert, rbLink}));
    rbTop = new QRadioButton(u"Insert as style definition at top of document."_s);
    rbInline = new QRadioButton(u"Insert as inline style defintion."_s);
    auto *note = new QLabel(u"Note: if you select \"Insert as style definition at top of document.\" all your selected styles "
                            "(including style sheets) will be inserted at the top of the selected document(s). This type of "
                            "style definition is used only rarely."_s);
    note->setWordWrap(true);
    Pages->addWidget(page(u"Select how you want to insert the style information. If you choose an inline style, Korvex will "
                          "copy the style information to a SPAN or DIV tag. Choose \"Document Wide Style\" if you want "
                          "Korvex to create a global style definition."_s,
                          {note, rbTop, rbInline}));
    rbDiv = new QRadioButton(u"Insert style information into DIV tag."_s);
    rbSpan = new QRadioButton(u"Insert style information into SPAN tag."_s);
    Pages->addWidget(page(u"Select into which tag you want to insert the style information. DIV tags are used for paragraph "
                          "styles (those containing such attributes as BORDER's etc). SPAN tags are used for inline style "
                          "effects, such as BOLD or UNDERLINE."_s,
                          {rbDiv, rbSpan}));
    cmbTarget = new QComboBox;
    cmbTarget->setAccessibleName(u"Select Documents To Be Linked..."_s);
    grpWebSite = new QGroupBox(u"Select a Website..."_s);
    auto *siteRow = new QHBoxLayout(grpWebSite);
    cmbWebSite = new QComboBox(grpWebSite);
    siteRow->addWidget(cmbWebSite, 1);
    auto *browseSite = new QPushButton(QIcon::fromTheme(u"document-open"_s), QString(), grpWebSite);
    browseSite->setToolTip(u"Open WebSite"_s);
    browseSite->setAccessibleName(u"Open WebSite"_s);
    cmbWebSite->setAccessibleName(u"Select a Website..."_s);
    siteRow->addWidget(browseSite);
    grpFolder = new QGroupBox(u"Select a Directory..."_s);
    auto *folderRow = new QHBoxLayout(grpFolder);
    edtFolder = new QLineEdit(grpFolder);
    folderRow->addWidget(edtFolder, 1);
    edtFolder->setAccessibleName(u"Select a Directory..."_s);
    auto *browseFolder = new QPushButton(QIcon::fromTheme(u"document-open"_s), QString(), grpFolder);
    browseFolder->setToolTip(u"Browse for a Directory"_s);
    browseFolder->setAccessibleName(u"Browse for a Directory"_s);
    folderRow->addWidget(browseFolder);
    Pages->addWidget(page(u"Select for which documents you want to copy style sheet information."_s,
                          {cmbTarget, grpWebSite, grpFolder, new QLabel(u"Click Finish to update..."_s)}));
    // Both groups stay hidden until the target that needs them is chosen in cmbTarget.
    grpWebSite->hide();
    grpFolder->hide();
    // LocationList is flat, and from index 2 on it is read as pairs of name and folder: with six
    // entries the names stand at 2 and 4. The test on i + 1 drops a last name that has no folder.
    for (qsizetype i = 2; i + 1 < LocationList.size(); i += 2)
        cmbWebSite->addItem(LocationList[i]);
    // A combo selects its first item by itself when it is filled. The choice is cleared again,
    // since otherwise Finish would be offered for a website that nobody picked.
    cmbWebSite->setCurrentIndex(-1);
    // The open WebSite is chosen from the start.
    const TStyleWebSiteHooks &webSites = StyleWebSiteHooks();
    if (webSites.WebSiteOpen())
        cmbWebSite->setCurrentIndex(cmbWebSite->findText(QFileInfo(webSites.OpenFile()).completeBaseName()));

    auto *buttons = new QHBoxLayout;
    btnBack = new QPushButton(u"<< &Back"_s, this);
    btnNext = new QPushButton(u"&Next >>"_s, this);
    btnFinish = new QPushButton(u"&Finish"_s, this);
    btnHelp = new QPushButton(u"&Help"_s, this);
    btnCancel = new QPushButton(u"&Cancel"_s, this);
    buttons->addStretch();
    for (QPushButton *b : {btnBack, btnNext, btnFinish, btnHelp, btnCancel})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    // The toggled signal also comes when code checks a button, so the setChecked further down
    // counts like a click.
    for (QRadioButton *r : {rbInsert, rbLink, rbTop, rbInline, rbDiv, rbSpan})
        connect(r, &QRadioButton::toggled, this, &TfrmExportStyle::UpdateButtons);
    // Each group is tied to its own entry, so at most one of them shows, and choosing one of the
    // first two targets hides both.
    connect(cmbTarget, &QComboBox::currentIndexChanged, this, [this] {
        grpWebSite->setVisible(cmbTarget->currentText() == targetWebSite);
        grpFolder->setVisible(cmbTarget->currentText() == targetFolder);
        UpdateButtons();
    });
    connect(cmbWebSite, &QComboBox::currentIndexChanged, this, &TfrmExportStyle::UpdateButtons);
    // The activated signal comes only from a choice by the user, and that choice opens the
    // website. An index set in code merely refreshes the buttons, which is why the browse handler
    // calls ChooseWebSite itself.
    connect(cmbWebSite, &QComboBox::activated, this, [this] { ChooseWebSite(cmbWebSite->currentText()); });
    connect(edtFolder, &QLineEdit::textChanged, this, &TfrmExportStyle::UpdateButtons);
    connect(browseFolder, &QPushButton::clicked, this, [this] {
        const QString folder = FolderHook() ? FolderHook()(this) : kv::ui::AskExistingFolder(this, QString(), QString());
        // An empty answer means that no folder was given, and the text in the box stays.
        if (!folder.isEmpty())
            edtFolder->setText(folder);
    });
    connect(browseSite, &QPushButton::clicked, this, [this] {
        QString file;
        if (WebSiteFileHook()) {
            file = WebSiteFileHook()(this);
        } else {
            std::unique_ptr<TKorvexOptions> own;
            file = kv::ui::AskFileToOpen(this, u"Open WebSite"_s, CurrentOptions(own).DocumentDirectory(),
                                         u"Korvex WebSites (*.kws);;All Files (*.*)"_s);
        }
        if (file.isEmpty())
            return;
        const QFileInfo info(file);
        // The folder is kept before ChooseWebSite is called, because WebSiteFileOf falls back on
        // it for a name that LocationList does not hold.
        BrowsedWebSiteFolder = info.absolutePath() + u"/"_s;
        const QString name = info.completeBaseName();
        if (cmbWebSite->findText(name) >= 0)
            return;
        cmbWebSite->addItem(name);
        cmbWebSite->setCurrentIndex(cmbWebSite->findText(name));
        ChooseWebSite(name);
    });
    connect(btnNext, &QPushButton::clicked, this, &TfrmExportStyle::Next);
    connect(btnBack, &QPushButton::clicked, this, &TfrmExportStyle::Back);
    connect(btnFinish, &QPushButton::clicked, this, &TfrmExportStyle::Finish);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpRegistryPrefix() + u"SNC>0*URL>ss_Exporting_Styles.htm*"_s); });

    // A sheet offers both ways and starts with linking chosen. For anything else page 0 is passed
    // over, and UpdateButtons keeps Back disabled on page 1 so that it cannot be reached.
    if (m_isSheet) {
        Pages->setCurrentIndex(0);
        rbLink->setChecked(true);
    } else {
        Pages->setCurrentIndex(1);
        rbLink->hide();
    }
    UpdateButtons();
    resize(500, 340);
}

// Refills the target list; the website and directory entries are there for linking only. Signals
// are blocked meanwhile, so the handler that shows the groups and refreshes the buttons does not
// run. The groups are therefore hidden by hand, and the caller has to run UpdateButtons. Ending on
// index -1 makes the user pick a target afresh.
void TfrmExportStyle::fillTargets(bool link)
{
    QSignalBlocker block(cmbTarget);
    cmbTarget->clear();
    cmbTarget->addItems({targetCurrent, targetOpen});
    if (link)
        cmbTarget->addItems({targetWebSite, targetFolder});
    cmbTarget->setCurrentIndex(-1);
    grpWebSite->hide();
    grpFolder->hide();
}

// Derives the heading and the buttons from the current page and choices alone, so it can be run
// after any change and in any order.
void TfrmExportStyle::UpdateButtons()
{
    // Indexed by page, so a page added to the stack needs a heading here as well as its own case
    // below.
    static const char *const headings[] = {"How to Apply the Style Sheet...", "How to Insert Style Sheet Information",
                                           "How to Insert Style Sheet Information", "Select Documents To Be Linked..."};
    const int p = Pages->currentIndex();
    lblHeading->setText(QString::fromLatin1(headings[p]));
    bool next = false, finish = false;
    bool back = true;
    switch (p) {
    case 0:
        next = rbInsert->isChecked() || rbLink->isChecked();
        back = false;
        break;
    case 1:
        next = rbTop->isChecked() || rbInline->isChecked();
        back = m_isSheet;
        break;
    case 2:
        finish = rbDiv->isChecked() || rbSpan->isChecked();
        break;
    default: {
        const QString t = cmbTarget->currentText();
        // A website has to be picked and a directory filled in before Finish is offered. Right
        // after fillTargets the current text is empty and matches no target, so Finish stays
        // disabled.
        finish = t == targetCurrent || t == targetOpen || (t == targetWebSite && cmbWebSite->currentIndex() >= 0)
                 || (t == targetFolder && !edtFolder->text().isEmpty());
    }
    }
    // Pages 0 and 1 lead on, while pages 2 and 3 end the wizard, so Next and Finish do not show
    // together.
    btnNext->setVisible(p < 2);
    btnNext->setEnabled(next);
    btnFinish->setVisible(p >= 2);
    btnFinish->setEnabled(finish);
    // Return presses the step the page offers.
    (p < 2 ? btnNext : btnFinish)->setDefault(true);
    btnBack->setEnabled(back);
}

// Page 0 leads straight to the targets for both of its choices. From page 1 the inline choice goes
// to the tag page and the other one to the targets. The list is refilled on each step, so a target
// chosen before going back has to be chosen again.
void TfrmExportStyle::Next()
{
    const int p = Pages->currentIndex();
    if (p == 0) {
        fillTargets(rbLink->isChecked());
        Pages->setCurrentIndex(3);
    } else if (p == 1) {
        fillTargets(false);
        Pages->setCurrentIndex(rbInline->isChecked() ? 2 : 3);
    }
    UpdateButtons();
}

// Retraces the way without keeping a history, as the radio buttons tell how page 3 was reached.
// With rbTop checked it was from page 1; with neither rbTop nor rbInline checked it was from page
// 0, because Next does not take a sheet through page 1.
void TfrmExportStyle::Back()
{
    const int p = Pages->currentIndex();
    if (p == 1 && m_isSheet)
        Pages->setCurrentIndex(0);
    else if (p == 2)
        Pages->setCurrentIndex(1);
    else if (p == 3) {
        Pages->setCurrentIndex(rbInline->isChecked() ? 2 : rbTop->isChecked() ? 1 : 0);
        grpWebSite->hide();
        grpFolder->hide();
    }
    UpdateButtons();
}

// Builds the path of a website's file: the website "shop" gives "shop.kws" in its folder. The
// first matching name in LocationList decides the folder, and the browsed folder serves only names
// that the list lacks.
QString TfrmExportStyle::WebSiteFileOf(const QString &name) const
{
    QString folder = BrowsedWebSiteFolder;
    for (qsizetype i = 2; i + 1 < LocationList.size(); i += 2)
        if (LocationList[i] == name) {
            folder = LocationList[i + 1];
            break;
        }
    return JoinPath(folder, name + u".kws"_s);
}

// Makes the named website the open one. A step whose hook is empty is left out, apart from the
// hooks that only answer questions, which then count as no. If a website of that name is open
// already, nothing is closed or opened. A Close that returns false ends the method before Open is
// called.
void TfrmExportStyle::ChooseWebSite(const QString &name)
{
    if (name.isEmpty())
        return;
    const TStyleWebSiteHooks &webSites = StyleWebSiteHooks();
    // Read before ShowStylesTab runs, because the message further down depends on how things stood
    // at the start. Without a panel at that time, an open website is closed with no message.
    const bool panelExisted = webSites.PanelExists && webSites.PanelExists();
    if (!panelExisted && webSites.ShowStylesTab)
        webSites.ShowStylesTab();
    const QString open = webSites.OpenFile ? webSites.OpenFile() : QString();
    const QString openName = QFileInfo(open).completeBaseName();
    if (!open.isEmpty() && openName == name)
        return;
    if (!open.isEmpty()) {
        if (panelExisted)
            MessageDlg(u"You currently have the website \""_s + openName + u"\" open. Korvex will now close this website "
                                                                             "and open website \""_s
                           + name + u"\"."_s,
                       mtInformation, mbOK);
        if (webSites.Close && !webSites.Close())
            return;
    }
    if (webSites.Open)
        webSites.Open(WebSiteFileOf(name));
    UpdateButtons();
}

// Asks before documents are linked one by one while a website is open, since the user may have
// meant the whole website. With none open it agrees without asking. The text in what is the start
// of a sentence that the sheet's name completes, so it has to end in a space.
bool TfrmExportStyle::confirmOpenWebSite(const QString &what)
{
    if (!StyleWebSiteHooks().WebSiteOpen())
        return true;
    return MessageDlg(u"You currently have a website open."_s + lineBreak + what + m_caption + lineBreak
                          + u"If you want to link your entire website to this style sheet, select \"All Documents in a "
                            "Website\" from the list box."_s
                          + lineBreak + u"Continue Yes/No."_s,
                      mtConfirmation, mbYesNo)
           == idYes;
}

// Copies the sheet into the folder and then, if the user agrees, links the documents below it. The
// copy comes first, so that no link is written to a sheet that could not be put there. A failed
// copy or a No returns early, and Finish closes the wizard in those cases too. The name serves
// only for the message.
void TfrmExportStyle::linkFolder(const QString &folder, const QString &name, bool webSite)
{
    const QString sheet = m_caption;
    MessageDlg(u"Korvex is copying the style sheet \""_s + sheet + (webSite ? u"\" to the website \""_s : u"\" to the directory \""_s)
                   + name + u"\"."_s,
               mtInformation, mbOK);
    const QString target = JoinPath(folder, sheet);
    // The folder is opened once; the sheet is put in it by renaming a new file over its name, so that
    // a link found there is replaced, never written through.
    const TFolderBeneath root(folder);
    // The sheet may already lie in this folder. The absolute paths are then equal, and the copy is
    // skipped.
    if (QFileInfo(target).absoluteFilePath() != QFileInfo(m_sheetPath).absoluteFilePath()) {
        QString error;
        QByteArray bytes;
        // The tests run from left to right and stop at the first that fails. The caption serves as
        // the file name, so it must not be empty or hold a slash, which would name a place other
        // than the folder itself. The sheet is read whole before writing starts, so a failed read
        // leaves the target untouched.
        const bool copied = !sheet.isEmpty() && !sheet.contains(u'/') && kv::ReadWholeFile(m_sheetPath, bytes, &error) &&
                            root.WriteFile(sheet, [&](const kv::FileChunkSink &sink) { return sink(bytes.constData(), bytes.size()); },
                                           -1, &error);
        if (!copied) {
            MessageDlg(u"Unable to copy the style sheet to "_s + target + u"."_s + lineBreak + error, mtError, mbOK);
            return;
        }
    }
    const QString ask = webSite ? u"Korvex can now update your website to link to your style sheet."_s + lineBreak
                                      + u"This step may not be required if you have recently updated your website."_s + lineBreak
                                      + u"Update Website?"_s
                                : u"Korvex can now update all html files in "_s + folder + u" to point to your style sheet."_s
                                      + lineBreak + u"This step may not be required if you have recently updated your directory."_s
                                      + lineBreak + u"Update Directory?"_s;
    // Any answer but Yes leaves the copied sheet in place and links nothing.
    if (MessageDlg(ask, mtConfirmation, mbYesNo) != idYes)
        return;
    TOwnedWindow<TfrmLinkStyles> link(this);
    link->TitleText = u"Linking External Style Sheets to HTML Documents..."_s;
    // A WebSite's documents are the files of its document types; a folder's, its HTML files.
    const TStyleWebSiteHooks &webSites = StyleWebSiteHooks();
    const bool openSite = webSites.WebSiteOpen();
    link->Folder = folder;
    // IsFileType is asked only when a website is open. Otherwise the lower-cased name has to
    // contain ".htm", which takes in .html as well, so "INDEX.HTML" is found.
    if (webSite && openSite && webSites.IsFileType)
        link->Files = CollectFilesBelow(folder, webSites.IsFileType, &link->LeftOut);
    else
        link->Files = CollectFilesBelow(folder, [](const QString &f) { return f.toLower().contains(u".htm"_s); }, &link->LeftOut);
    link->Job.SheetsToAdd = {sheet};
    // The links point where the sheet was copied, so that they find it.
    link->Job.SheetFolder = folder;
    // Gives the link job the open documents that HoldsChangedFile reports for a file, or none when
    // there is no Open callback. It captures this dialog, which holds because exec below does not
    // return before the linking window is done.
    link->Job.OpenDocuments = [this](const QString &file, const TFileKey &read) {
        QList<TKVDocument *> found;
        if (m_documents.Open)
            for (TKVDocument *d : m_documents.Open())
                if (TMDI::HoldsChangedFile(*d, file, read))
                    found << d;
        return found;
    };
    link->SetUpProgress();
    link->exec();
}

// Tries three results in turn: a tag round the selection, a link to the sheet, and last a STYLE
// block. The first two return on their own, so the block is reached by a style that goes to the
// top of the document or by a sheet with rbInsert chosen.
void TfrmExportStyle::Finish()
{
    const QString target = cmbTarget->currentText();
    QList<TKVDocument *> documents;
    // All open documents are taken only when that target is chosen on page 3. Otherwise the active
    // document is used, and without one the list stays empty and the loops below do nothing.
    if (Pages->currentIndex() == 3 && target == targetOpen && m_documents.Open)
        documents = m_documents.Open();
    else if (m_documents.Active && m_documents.Active())
        documents = {m_documents.Active()};

    if (Pages->currentIndex() == 2 || (rbInline->isChecked() && !m_isSheet && Pages->currentIndex() != 3)) {
        const QString tag = rbDiv->isChecked() ? u"DIV"_s : u"SPAN"_s;
        // With "Hi" selected, SPAN chosen and the inline style color:red, the text "Hi" ends up
        // inside a SPAN tag whose STYLE is color:red. Without a style or an active document
        // nothing is replaced, yet the wizard still closes.
        if (m_hasStyle && m_documents.ReplaceSelection && m_documents.Active && m_documents.Active()) {
            const QString selection = m_documents.SelectionText ? m_documents.SelectionText() : QString();
            m_documents.ReplaceSelection(u"<"_s + tag + u" STYLE=\""_s + m_inlineStyle + u"\" >"_s + selection
                                         + u"</"_s + tag + u">"_s);
        }
        accept();
        return;
    }
    if (m_isSheet && rbLink->isChecked()) {
        if (target == targetWebSite) {
            const QString name = cmbWebSite->currentText();
            // The folder to update is the one that holds the website's file, so it is cut from
            // that path.
            linkFolder(QFileInfo(WebSiteFileOf(name)).absolutePath(), name, true);
        } else if (target == targetFolder) {
            // A directory has no separate name, so its path also stands in the message.
            linkFolder(edtFolder->text(), edtFolder->text(), false);
        } else {
            // A refusal returns without accept, so the wizard stays open and another target can be
            // chosen.
            if (!confirmOpenWebSite(target == targetOpen ? u"Selecting this option will result in all currently open documents "
                                                           "being linked to the style sheet "_s
                                                         : u"Selecting this option will result in the currently open and "
                                                           "selected document being linked to the style sheet "_s))
                return;
            for (TKVDocument *document : documents) {
                // The link depends on where each document lies, so the tag is built anew for each
                // one. From C:/web/docs/a.htm to the sheet C:/web/main.css the relative path is
                // ../main.css. Backslashes are turned round because a URL separates its parts with
                // forward slashes.
                const QString tag = u"<LINK REL=\"STYLESHEET\" HREF=\""_s
                                    + BackslashesToSlashes(MakeRelativePath(document->FileName, m_sheetPath))
                                    + u"\" TYPE=\"text/css\" >"_s;
                InsertBeforeHead(document, tag);
            }
        }
        accept();
        return;
    }
    // A STYLE block at the top of the documents.
    QString block = u"<STYLE type=\"text/css\">"_s + lineBreak;
    // Each rule gets a line of its own. The block holds nothing that depends on a document, so it
    // is built once for all of them, and InsertBeforeHead adds the line break after it.
    for (const QString &rule : std::as_const(m_rules))
        block += rule + lineBreak;
    block += u"</STYLE>"_s;
    for (TKVDocument *document : documents)
        InsertBeforeHead(document, block);
    accept();
}

} // namespace kv::styles
