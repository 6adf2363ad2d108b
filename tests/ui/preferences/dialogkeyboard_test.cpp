// Every window of the style-sheet, formatting, colour, image and preference tools as a keyboard user
// and a screen reader meet it, page by page: Return in a single-line field presses the default
// button, Esc cancels, every label with a letter gives it to its field (no two on one letter), and
// every control has a name.

#include "common/dialogaudit.h"
#include "common/testsupport.h"
#include "core/options.h"
#include "core/reghelpers.h"
#include "platform/dialogs.h"
#include "platform/programfolder.h"
#include "ui/common/areas.h"
#include "ui/common/wizard.h"
#include "ui/imaging/imagelab.h"
#include "ui/imaging/mediamanager.h"
#include "ui/imaging/quickcolour.h"
#include "ui/imaging/thumbnails.h"
#include "ui/preferences/editorlookpages.h"
#include "ui/preferences/pickerdialogs.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/preferences/syntaxcolourpage.h"
#include "ui/preferences/syntaxfilterpage.h"
#include "ui/preferences/toolbarcustomise.h"
#include "ui/styles/exportstyle.h"
#include "ui/styles/fontgroups.h"
#include "ui/styles/formatfont.h"
#include "ui/styles/linkstyles.h"
#include "ui/styles/stylestore.h"
#include "ui/styles/stylewizards.h"
#include "ui/styles/formattext.h"
#include "ui/widgets/colourpicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace kv::styles;
using namespace kv::imaging;

namespace {

// One row: a window made and put on one of its pages (not shown yet). A field named in OwnReturn
// has a Return of its own (the font groups' box adds the typed font): there the dialog stays open.
struct TWindowRow {
    // Used as the trace and in every failure message, so it has to tell the row apart from its
    // neighbours.
    QString Name;
    // Called again for each field and key, so every call must build a new window in the same
    // state, with its single-line fields in the same order.
    std::function<std::unique_ptr<QDialog>()> Make;
    // Matched against a field's object name, or its class name when it has no object name.
    QStringList OwnReturn = {};
};

// The button Return presses: the default push button the user sees.
QPushButton *defaultButton(const QDialog *dialog)
{
    // Visibility is asked relative to the dialog, so a default button on a hidden page is passed
    // over even if it comes first among the children. The result is null when no default button
    // shows.
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->isDefault() && button->isVisibleTo(dialog))
            return button;
    return nullptr;
}

// Sets up options, a one-rule style sheet and a font group, which the windows built by rows() then
// work on.
class DialogKeyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramFolder(home.path() + u"/"_s);
        // The fixture owns this global: it is created here for each test and deleted in TearDown.
        KorvexOptions = new TKorvexOptions(nullptr);
        // The three registrations fill the list that the Preferences rows later hand to their
        // dialog, so they come before rows() is called.
        kv::preferences::RegisterSyntaxColourPages(&site, nullptr);
        kv::preferences::RegisterSyntaxFilterPage(&site);
        kv::preferences::RegisterEditorLookPages(&site, {[]() -> std::optional<bool> { return std::nullopt; }});
        QDir().mkpath(CssFolder());
        // Two lines, a location name and then its folder, parted by CRLF.
        kvtest::writeFile(CssLocationFile(), (u"Default\r\n"_s + CssFolder()).toUtf8());
        kvtest::writeFile(CssFolder() + u"site.css"_s, "p {color:red}\r\n");
        // The tree takes ownership of a top-level item, which is why TearDown does not delete
        // root.
        root = new TStyleNode(u"Default"_s);
        tree.addTopLevelItem(root);
        // Parses the same rule that was written to site.css. The node captioned "p" that rows()
        // looks up comes from here.
        sheet = store.ParseStyleSheetIntoTree(u"p {color:red}\r\n"_s, u"site.css"_s, root);
        // The font list row selects this group by its name.
        SaveFontList(u"Sans"_s, u"Arial, Helvetica"_s);
    }
    void TearDown() override
    {
        // The tests hold their windows in locals, so those are gone by now. The tree and the store
        // are members and are destroyed only after this has run.
        delete KorvexOptions;
        KorvexOptions = nullptr;
        SetProgramFolder(QString());
    }

    // The makers keep pointers to the fixture's members and tree nodes, so they may be called only
    // while the fixture lives.
    QList<TWindowRow> rows();

    kvtest::ScopedKorvexHome home;
    kv::ui::TOptionPageList site;
    QTreeWidget tree;
    // Takes the address of tree and so must stay declared after it: members are built in order and
    // destroyed in reverse.
    TStyleStore store{&tree};
    TStyleNode *root = nullptr, *sheet = nullptr;
    // Handed to a dialog by pointer, so it is a member and not a local of rows(), which has
    // returned before the dialog is built.
    QStringList linkedSheets{u"a.css"_s};
};

// Turns a dialog class, its constructor arguments and an optional step into a maker. D is named by
// the caller because it can't be deduced from a lambda; passing {} means the dialog stays on the
// page it opens with.
template <class D, class... Args>
std::function<std::unique_ptr<QDialog>()> made(std::function<void(D &)> onPage, Args... args)
{
    // Step and arguments are captured by value, so each call starts from the same ones, long after
    // made() has returned.
    return [onPage, args...] {
        auto dialog = std::make_unique<D>(args...);
        // An empty std::function tests false; calling it would throw.
        if (onPage)
            onPage(*dialog);
        return std::unique_ptr<QDialog>(std::move(dialog));
    };
}

// Builds only the list of makers. No window exists until the test calls Make, so whatever a lambda
// captures must outlast this function.
QList<TWindowRow> DialogKeyboard::rows()
{
    QList<TWindowRow> list;
    // The new-style wizard, page by page.
    const QString kinds[] = {u"Character Style"_s, u"Paragraph Style"_s, u"Document Style"_s, u"Selector"_s,
                             u"Define Own Style"_s};
    list.append({u"Create New Style: type"_s, made<TfrmNewStyle>({})});
    // The index k picks both the label and the combo entry, so kinds has to follow the order of
    // cmbType. For k = 2 the row is called "Document Style" and the third entry is chosen.
    for (int k = 0; k < 5; ++k)
        list.append({u"Create New Style: "_s + kinds[k], made<TfrmNewStyle>([k](TfrmNewStyle &d) {
                         // The type is set before Next(), so the wizard moves on with that type
                         // and not with the one it opened with.
                         d.cmbType->setCurrentIndex(k);
                         d.Next();
                     })});
    // Keeps the type the wizard opens with, goes one page on and picks the fourth entry before
    // opening the advanced page. Both boxes are ticked so that what depends on them is checked in
    // that state.
    list.append({u"Create New Style: Advanced"_s, made<TfrmNewStyle>([](TfrmNewStyle &d) {
                     d.Next();
                     d.lstCharacter->setCurrentRow(3);
                     d.Advanced();
                     d.chkClass->setChecked(true);
                     d.chkContext->setChecked(true);
                 })});
    list.append({u"Create New CSS File"_s, made<TfrmNewCSS>({}, QStringList{u"Default"_s})});
    list.append({u"Import Style Sheet"_s, made<TfrmImportStyle>({})});
    // A local copy of the address, so that the lambda captures this pointer and not the whole
    // fixture.
    QStringList *linked = &linkedSheets;
    list.append({u"Select External Style(s)"_s, [linked] {
                     return std::unique_ptr<QDialog>(
                         new TfrmStylesMulti({u"None"_s, u"a.css"_s, u"b.css"_s, u"Other..."_s}, linked));
                 }});
    // The apply wizard: the link, insert and target pages of a sheet, the inline pages of a style.
    TStyleNode *sheetNode = sheet;
    // The apply wizard is built on the sheet node for some rows and on this single style for
    // others, which gives the two sets of pages.
    QTreeWidgetItem *styleNode = FindChildByCaption(sheet, u"p"_s);
    const QString sheetPath = CssFolder() + u"site.css"_s;
    // Does for the apply wizard what made() does for the others, with the node and the sheet's
    // path bound in. The node is a raw pointer into the fixture's tree.
    const auto exportOn = [sheetPath](QTreeWidgetItem *node, std::function<void(TfrmExportStyle &)> onPage) {
        return [sheetPath, node, onPage] {
            auto wizard = std::make_unique<TfrmExportStyle>(node, sheetPath, TExportDocuments{});
            if (onPage)
                onPage(*wizard);
            return std::unique_ptr<QDialog>(std::move(wizard));
        };
    };
    list.append({u"Apply Style Sheet: how"_s, exportOn(sheetNode, {})});
    // Only typed into the wizard's folder field; rows() does not create it.
    const QString folder = home.path() + u"/out"_s;
    list.append({u"Apply Style Sheet: documents"_s, exportOn(sheetNode, [folder](TfrmExportStyle &w) {
                     w.Next();
                     // findText returns -1 for a text that is not there, which would leave the box
                     // with no choice, so this caption must match the entry exactly.
                     w.cmbTarget->setCurrentIndex(w.cmbTarget->findText(u"All HTML Documents in a Directory..."_s));
                     w.edtFolder->setText(folder);
                 })});
    list.append({u"Apply Style Sheet: insert how"_s, exportOn(styleNode, {})});
    list.append({u"Apply Style Sheet: into which tag"_s, exportOn(styleNode, [](TfrmExportStyle &w) {
                     // Chosen before Next(), so that the wizard leaves its first page with the
                     // inline way selected.
                     w.rbInline->setChecked(true);
                     w.Next();
                 })});
    list.append({u"Linking HTML Documents to Style Sheets"_s, made<TfrmLinkStyles>({})});
    // The format dialog, in each mode, on each of its pages.
    const struct {
        int mode;
        const char *node;
    } formatPages[] = {
        {fmFormatFont, "Font Tags"},      {fmFormatFont, "Font"},        {fmFormatParagraph, "Paragraph Tag"},
        {fmFormatParagraph, "Paragraph"}, {fmFormatParagraph, "Borders"}, {fmFormatParagraph, "Background"},
        {fmFormatParagraph, "List"},      {fmListStyle, "Details"},
    };
    for (const auto &page : formatPages) {
        // Mode and name are copied out because the lambda outlives formatPages, and a captured
        // reference to page would dangle.
        const int mode = page.mode;
        const QString node = QString::fromLatin1(page.node);
        list.append({u"Format Font (mode %1): %2"_s.arg(mode).arg(node), [mode, node] {
                         auto dialog = std::make_unique<TfrmFormatFont>();
                         // The dialog is given only a raw pointer to the style. The copy captured
                         // by the connection below keeps the style alive after this local goes,
                         // until the dialog's connections are dropped.
                         auto style = std::make_shared<TStyle>();
                         dialog->Mode = mode;
                         dialog->WorkText = u"<p>word</p>"_s;
                         dialog->UpperCaseTags = true;
                         dialog->Style = style.get();
                         // The style lives as long as the dialog.
                         QObject::connect(dialog.get(), &QObject::destroyed, [style] {});
                         // Runs after the mode, text and style are set, and before the page is
                         // selected.
                         dialog->PrepareDialog();
                         dialog->SelectNode(node);
                         return std::unique_ptr<QDialog>(std::move(dialog));
                     }});
    }
    // Return in cmbFonts must press no default button and must leave this dialog open.
    list.append({u"Edit Degradable Font List"_s, made<TfrmFontDegrade>([](TfrmFontDegrade &d) {
                     d.SelectGroup(u"Sans"_s);
                 }), {u"cmbFonts"_s}});
    // Colour and image windows.
    list.append({u"Color Picker"_s, made<TfrmColorPicker>({})});
    // setChecked emits toggled but not clicked, so the extra colours must open on the toggled
    // state.
    list.append({u"Color Picker: more colours"_s,
                 made<TfrmColorPicker>([](TfrmColorPicker &d) { d.btnMoreColor->setChecked(true); })});
    list.append({u"Image Lab: preview"_s, made<TfrmImageLab>({})});
    for (int tab = 0; tab < 6; ++tab)
        list.append({u"Image Lab: option page %1"_s.arg(tab), made<TfrmImageLab>([tab](TfrmImageLab &d) {
                         // Tabs 0 to 2 are shown with GIF chosen and tabs 3 to 5 with JPEG. The
                         // tab is set last, so it holds whatever page the click led to: for tab 4,
                         // JPEG is clicked and then index 4 is shown.
                         d.StartWithoutImage();
                         (tab >= 3 ? d.rbJpeg : d.rbGif)->click();
                         d.pgOptions->setCurrentIndex(tab);
                     })});
    // Pages are counted from 0 in the wizard and from 1 in the row's name.
    for (int page = 0; page < 6; ++page)
        list.append({u"Insert Image Thumbnail Table: page %1"_s.arg(page + 1), [page] {
                         auto wizard = std::make_unique<TfrmThumbnailToHTML>(nullptr, nullptr);
                         wizard->Wizard()->SetActivePage(wizard->Wizard()->Pages(page));
                         return std::unique_ptr<QDialog>(std::move(wizard));
                     }});
    list.append({u"Multimedia Manager"_s, [] { return std::unique_ptr<QDialog>(new TfrmMultimedia(nullptr, nullptr)); }});
    // Preferences, page by page, and their own small windows.
    kv::ui::TOptionPageList *pages = &site;
    // The same caption names the row and selects the page, so a row can't be labelled with another
    // page's name.
    for (int i = 0; i < TfrmPreferences::PageCount(); ++i)
        list.append({u"Preferences: "_s + TfrmPreferences::PageCaption(i), [pages, i] {
                         auto dialog = std::make_unique<TfrmPreferences>(pages);
                         dialog->SelectPage(TfrmPreferences::PageCaption(i));
                         return std::unique_ptr<QDialog>(std::move(dialog));
                     }});
    list.append({u"Choose Directory"_s, made<TfrmDirList>({})});
    list.append({u"Find Browser"_s, made<TfrmFindBrowser>({})});
    for (int tab = 0; tab < 3; ++tab)
        list.append({u"Customize Toolbars: tab %1"_s.arg(tab), [tab] {
                         auto dialog = std::make_unique<TfrmCustomise>(QList<QPair<QString, bool>>{{u"Mine"_s, true}},
                                                                       QStringList{u"b"_s}, false);
                         dialog->pageCustom->setCurrentIndex(tab);
                         return std::unique_ptr<QDialog>(std::move(dialog));
                     }});
    return list;
}

} // namespace

TEST_F(DialogKeyboard, EveryWindowAndPageAnswersTheKeyboardAndNamesItsControls)
{
    // Message boxes are answered by this hook for the whole test, as if closed. A real modal box
    // would wait for a user and stall the run.
    ScopedMessageBoxHook answer([](const MessageBoxRequest &request) { return kv::messageBoxCloseAnswer(request.Buttons); });
    for (const TWindowRow &row : rows()) {
        SCOPED_TRACE(row.Name.toStdString());
        std::unique_ptr<QDialog> dialog = row.Make();
        dialog->show();
        // Lets the events that follow show() be handled before the controls are inspected.
        QApplication::processEvents();
        // The scroll bars of lists and views belong to them (they take no focus and need no name).
        QStringList findings = kvtest::keyboardFindings(dialog.get());
        findings.removeIf([](const QString &f) { return f.startsWith(u"QScrollBar "_s); });
        EXPECT_TRUE(findings.isEmpty()) << "FINDING " << row.Name << ": " << findings.join(u" | "_s);
        // Only the number is kept, because the widgets die with this dialog. Later windows find
        // their field again by its index.
        const qsizetype fields = kvtest::singleLineFields(dialog.get()).size();
        dialog.reset();
        // Return from every field presses the default button; Esc from every field cancels.
        for (qsizetype i = 0; i < fields; ++i) {
            // Each key gets a new window, since the one before may have been closed or changed by
            // its key. A row with 3 fields builds 7 windows: one to inspect and two for each
            // field.
            for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
                std::unique_ptr<QDialog> fresh = row.Make();
                fresh->show();
                QApplication::processEvents();
                // value() gives null for an index out of range, so a window that comes up with
                // fewer fields than the first is reported. The assertion then ends the whole test,
                // not just this row.
                QWidget *field = kvtest::singleLineFields(fresh.get()).value(i);
                ASSERT_NE(field, nullptr) << row.Name;
                const QString fieldName = field->objectName().isEmpty()
                    ? QString::fromLatin1(field->metaObject()->className()) : field->objectName();
                int pressed = 0;
                // Connected before the key is sent. With no default button showing, the count
                // stays 0 and Return can pass only by the dialog being accepted.
                if (QPushButton *button = defaultButton(fresh.get()))
                    QObject::connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
                // For Return, one click is enough even if the dialog stays open, as when the
                // default button leads to a wizard's next page. Esc must reject the dialog from
                // every field, including those with their own Return.
                const kvtest::KeyOutcome outcome = kvtest::pressKeyIn(fresh.get(), field, key);
                if (key == Qt::Key_Return && row.OwnReturn.contains(fieldName))
                    EXPECT_TRUE(pressed == 0 && outcome == kvtest::KeyOutcome::StillOpen) << "FINDING " << row.Name << ": own Return of " << fieldName;
                else if (key == Qt::Key_Return)
                    EXPECT_TRUE(pressed == 1 || outcome == kvtest::KeyOutcome::Accepted)
                        << "FINDING " << row.Name << ": Return in " << fieldName << " left the dialog "
                        << kvtest::toString(outcome) << " without pressing its default button";
                else
                    EXPECT_EQ(outcome, kvtest::KeyOutcome::Rejected) << "FINDING " << row.Name << ": Esc in " << fieldName;
            }
        }
        // With no single-line field the loop above never ran, so Esc is tried once on the window
        // itself, with no field given.
        if (fields == 0) {
            std::unique_ptr<QDialog> fresh = row.Make();
            EXPECT_EQ(kvtest::pressKeyIn(fresh.get(), nullptr, Qt::Key_Escape), kvtest::KeyOutcome::Rejected)
                << "FINDING " << row.Name << ": Esc";
        }
    }
}

// The quick colour pop-up is no dialog: Esc closes it as a click outside does.
TEST_F(DialogKeyboard, TheQuickColourPopupNamesItsControlsAndEscapeClosesIt)
{
    // The pop-up has no owner here and may delete itself on closing. QPointer turns null if it
    // does, which the last lines rely on.
    QPointer<TfrmQuickColor> popup = new TfrmQuickColor([](const QString &) {});
    popup->show();
    QApplication::processEvents();
    QStringList findings = kvtest::keyboardFindings(popup.data());
    findings.removeIf([](const QString &f) { return f.startsWith(u"QScrollBar "_s); });
    EXPECT_EQ(findings, QStringList());
    QTest::keyClick(popup->gridColors, Qt::Key_Escape);
    // Lets a deletion put off to the event loop take place before the pop-up is looked at.
    kvtest::drainEvents();
    // Deleted and merely hidden both count as closed. The null test comes first so that a deleted
    // pop-up is not touched.
    EXPECT_TRUE(popup.isNull() || !popup->isVisible());
    // If the pop-up is already gone this deletes null, which does nothing; otherwise it frees the
    // hidden one.
    delete popup.data();
}
