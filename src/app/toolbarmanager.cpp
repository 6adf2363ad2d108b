/*
 * Turns the table of button functions and the toolbar descriptions in the settings into live
 * toolbars, and writes their places back. The two meet in numbered slots: CreateButtonDefinitions
 * fills them, MakeSlotButton builds a button for one, and a click looks its slot up again.
 * LoadToolbars is the usual start and FirstRunToolbars the one that lays down the defaults; both
 * fill the slots before any toolbar is built. Restoring the defaults and customising rebuild
 * everything with DestroyToolbars followed by LoadToolbarLayout. The object name "Toolbar<n>" ties
 * a user toolbar to its key, and its caption ties it to its menu item.
 */
#include "app/toolbarmanager.h"

#include "ui/preferences/toolbarcustomise.h"

#include "app/colourtoolbar.h"
#include "app/splash.h"
#include "app/tabtoolbar.h"
#include "core/appservices.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "core/partners.h"
#include "platform/dialogs.h"
#include "platform/registrystore.h"
#include "ui/common/glyphs.h"
#include "ui/common/areas.h"
#include "ui/common/commandtable.h"
#include "ui/preferences/toolbarcustomise.h"
#include "ui/widgets/dock97.h"
#include "ui/widgets/toolbarbutton97.h"

#include <QAction>
#include <QGuiApplication>
#include <QTabBar>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSplitter>

using namespace Qt::Literals::StringLiterals;

namespace kv::app {

// --- data ----------------------------------------------------------------------------------------

const QList<ToolbarButtonKey> &toolbarButtonKeys()
{
    // Key, slot, glyph, hint, command-table action, form controls.
    static const QList<ToolbarButtonKey> keys = {
        {"New", 0, 0, "New (Ctrl+N)|Create a new document.", "buttNew", ""},
        {"NewDown", -1, -1, "", "", "buttNewTemplate"},
        {"Open", 1, 1, "Open (Ctrl+O)|Open an existing document.", "mnuFileOpen", ""},
        {"ImportText", 65, 121, "Import a text file.", "mnuImportText", ""},
        {"OpenRemote", 2, 3, "Open Remote |Open an existing document.", "mnuFileOpenRemote", ""},
        {"OpenWebsite", 3, 2, "Open a WebSite", "mnuFileOpenWebsite", ""},
        {"CloseWebsite", 4, 8, "Close a Website", "mnuFileCloseWebsite", ""},
        {"KVXOpen", 5, 78, "Create new file with Korvex Express|Create a new document in Korvex Express.", "buttKVXOpen", ""},
        {"Save", 6, 4, "Save (Ctrl+S)|Saves the current document.", "mnuFileSave", ""},
        {"SaveAs", 7, 6, "Save As", "mnuFileSaveAs", ""},
        {"SaveAll", 8, 7, "Save All", "mnuFileSaveAll", ""},
        {"Close", 63, 122, "Close the current document", "mnuFileClose", ""},
        {"CloseAll", 64, 123, "Close all open documents", "mnuFileCloseAll", ""},
        {"SaveRemote", 9, 5, "Save Remote |Saves the current document.", "mnuFileSaveRemote", ""},
        {"Cut", 10, 13, "Cut (Ctrl+X)|Cuts the selected text and puts it on the Clipboard.", "mnuEditCut", ""},
        {"Copy", 11, 14, "Copy (Ctrl+C)|Copies the selected text and puts it on the clipboard.", "mnuEditCopy", ""},
        {"Paste", 12, 15, "Paste (Ctrl+V)|Inserts the Clipboard's contents.", "mnuEditPaste", ""},
        {"PasteLeft", 57, 95, "Pastes Clipboard contents with leading spaces and tabs removed.", "mnuEditPasteRight", ""},
        {"PasteTable", 58, 96, "Pastes Clipboard contents into Table", "mnuEditPasteTable", ""},
        {"Find", 13, 16, "Find (Ctrl+F)|Searches the document for text.", "mnuEditFind", ""},
        {"Replace", 14, 17, "Replace (Ctrl+R)|Searches for and replace text in the document.", "mnuEditReplace", ""},
        {"Undo", 15, 80, "Undo (Ctrl+Z)|Undoes the last action.", "mnuEditUndo", ""},
        {"UndoDown", -1, -1, "", "", "buttUndoList"},
        {"Redo", 16, 79, "Redo (Ctrl+Y)|Redoes the last undone action.", "mnuEditRedo", ""},
        {"RedoDown", -1, -1, "", "", "buttRedoList"},
        {"Preview", 17, 9, "External Preview (F9)|Previews the document in an external browser.", "buttPreview", ""},
        {"Spell", 18, 18, "Spell Check (F7)|Checks the spelling in the current document.", "mnuEditSpell", ""},
        {"Thes", 19, 19, "Thesaurus |Checks the selected word.", "mnuEditThesaurus", ""},
        {"Accessibility", 85, 135, "Accessibility | Check the accessibility of the current HTML document.", "mnuEditAccessibility", ""},
        {"Print", 20, 10, "Print|Prints the current document.", "mnuFilePrint", ""},
        {"Preferences", 54, 20, "Preferences", "mnuEditPreferences", ""},
        {"Resources", 59, 22, "Show/Hide Resources", "mnuViewRMHide", ""},
        {"RPanelsDown", -1, -1, "", "", "btnResourceDown"},
        {"QuickColor", 60, 48, "Insert a Color into the current document", "mnuFormatColor", ""},
        {"Pexor", 61, 119, "Show/Hide PEXOR", "mnuViewPexor", ""},
        {"PexorRuler", 62, 120, "Toggle the PEXOR ruler", "mnuViewPexorRuler", ""},
        {"CheckBox", 67, 67, "Insert Check Box", "mnuInsertFormCheck", ""},
        {"TextBox", 68, 68, "Insert Text Box", "mnuInsertFormText", ""},
        {"File", 83, 132, "Insert File Element", "mnuInsertFile", ""},
        {"Hidden", 69, 69, "Insert Hidden Field", "mnuInsertFormHidden", ""},
        {"Password", 70, 70, "Insert Password", "mnuInsertFormPass", ""},
        {"Radio", 71, 71, "Insert Radio Button", "mnuInsertFormRadio", ""},
        {"Push", 84, 131, "Insert Push Button", "mnuInsertPush", ""},
        {"Reset", 72, 72, "Insert Reset Button", "mnuInsertFormReset", ""},
        {"Submit", 73, 73, "Insert Submit Field", "mnuInsertFormSubmit", ""},
        {"TextArea", 74, 74, "Insert Text Area", "mnuInsertFormTextArea", ""},
        {"FormList", 75, 75, "Insert List", "mnuInsertFormList", ""},
        {"FormImage", 76, 76, "Insert Image", "mnuInsertFormImage", ""},
        {"FrameSetTag", 80, 128, "Insert Frameset", "mnuFrameFrameSet", ""},
        {"FrameTag", 81, 129, "Insert Frame", "mnuFrameFrame", ""},
        {"NoFrames", 82, 130, "Insert NoFrames", "mnuFrameNoFrames", ""},
        {"TableTag", 77, 125, "Insert Table", "mnuTableInsertTable", ""},
        {"TableRow", 78, 126, "Insert Table Row", "mnuTableRow", ""},
        {"TableDataCell", 79, 127, "Insert Table Data Cell", "mnuTableData", ""},
        {"Font", 21, 52, "Font (F2)|Alters selected text's font.", "mnuFormatFont", ""},
        {"Bold", 22, 53, "Bold (Ctrl+B)|Sets the selected text bold (toggle).", "mnuFormatBold", ""},
        {"Italic", 23, 54, "Italics (Ctrl+I)|Sets the selected text italic (toggle).", "mnuFormatItalic", ""},
        {"Underline", 24, 55, "Underline (Ctrl+U)|Sets the selected text underlined (toggle).", "mnuFormatUnderline", ""},
        {"Centre", 25, 57, "Center|Centers the current selection.", "mnuFormatCenter", ""},
        {"Background", 26, 49, "Document Properties|Configures the pages colours and background image.", "mnuFormatDoc", ""},
        {"Information", 27, 50, "Document Information|Set the document's Title and Meta Tags", "mnuDocInfo", ""},
        {"Para", 28, 81, "Insert Paragraph (Alt+Enter)|Inserts a Paragraph tag.", "buttPara", ""},
        {"Break", 29, 82, "Insert Break (Shift+Enter)|Inserts a Break tag.", "buttBreak", ""},
        {"NOBR", 30, 83, "Insert No Break Space (Ctrl+Shift+Space)|Inserts a No Break Space tag.", "buttNOBR", ""},
        {"Heading", 31, 56, "Insert Heading|Inserts a Heading tag.", "buttHeading", ""},
        {"Image", 33, 37, "Insert Image|Inserts an image tag.", "mnuInsertImage", ""},
        {"Link", 34, 38, "Insert Link|Inserts a hyperlink into the document.", "mnuInsertLink", ""},
        {"Target", 35, 39, "Insert Target|Inserts Target within the current document.", "mnuInsertILink", ""},
        {"Comment", 36, 40, "Insert Comment|Inserts a comment tag into the document.", "mnuInsertComment", ""},
        {"Line", 37, 41, "Insert Line|Inserts a line tag into the document.", "mnuInsertLine", ""},
        {"List", 38, 42, "Insert List|Insert a list into your document.", "mnuInsertList", ""},
        {"DefList", 39, 43, "Insert Definition List", "mnuInsertDefList", ""},
        {"Form", 40, 124, "Form Wizard|Inserts Form elements into the document.", "mnuInsertFormWiz", ""},
        {"Frame", 41, 124, "Frame Wizard|Inserts Frames tags into the document.", "mnuFrameFrameWizard", ""},
        {"Table", 42, 124, "Table Wizard|Inserts Table tags into the document.", "mnuInsertTable", ""},
        {"QTable", 43, 77, "Quick Table|Inserts simple table tags.", "mnuQuickTable", ""},
        {"Embed", 44, 45, "Insert Embedded Item |Inserts an Embedded Item into the document.", "mnuInsertEmbeded", ""},
        {"DHTML", 32, 51, "Dynamic HTML animate", "mnuAnimate", ""},
        {"TagsLower", 56, 93, "Convert Tags To Lowercase", "mnuFormatTagCaseLower", ""},
        {"TagsUpper", 55, 94, "Convert Tags To Uppercase", "mnuFormatTagCaseUpper", ""},
        {"KorvexLink", 45, 61, "Insert Korvex Link|Inserts a cool Korvex button in your document.", "buttVexLink", ""},
        {"Bookmark", -1, -1, "", "", "paintBookmarks cmbBookMark"},
        {"LineNo", -1, -1, "", "", "paintLineNumber editLineNo spinLineNo"},
        {"Matching", 46, 85, "Find Matching Tag", "btnMatching", ""},
        {"Top", 47, 86, "Go to the Top of the Document", "btnTopofDocument", ""},
        {"Bottom", 48, 87, "Go to the Bottom of the current Document", "btnEndofDocument", ""},
        {"Head", 49, 88, "Go to the Head Tag in the current Document", "btnHead", ""},
        {"Body", 50, 89, "Go to the Body Tag in the current Document", "btnBody", ""},
        {"Tag", -1, -1, "", "", "btnPreviousTag paintTag btnNextTag"},
        {"Error", -1, -1, "", "", "btnPreviousError paintError btnNextError"},
        // Defined, but placed by no key.
        {"", 51, 90, "Rerirozode|Launch dIve Rerirozode", "", ""},
        {"", 52, 91, "VazuVad|Launch VazuVad", "", ""},
        {"", 53, 92, "Paint Shop Pro|Launch Paint Shop Pro", "", ""},
    };
    // The list is built on the first call and then shared, so the row pointers that
    // findToolbarButtonKey gives out stay valid while the program runs.
    return keys;
}

// Compares with regard to case. An empty key is refused first, because the last rows of the table
// have empty keys and would match it.
const ToolbarButtonKey *findToolbarButtonKey(const QString &key)
{
    if (key.isEmpty())
        return nullptr;
    for (const ToolbarButtonKey &k : toolbarButtonKeys())
        if (QLatin1StringView(k.Key) == key)
            return &k;
    return nullptr;
}

// The numbers are kept as text because they are stored as text. "-" stands for a separator, and
// the other entries must be keys of the table above: an unknown one is stored but gives no button
// when the toolbar is built.
const QList<DefaultToolbar> &defaultToolbars()
{
    static const QList<DefaultToolbar> bars = {
        {1, u"File"_s, u"d97Top"_s, u"0"_s, u"0"_s, u"222"_s, u"0"_s, u"775"_s, u"0"_s, u"0"_s,
         {u"New"_s, u"NewDown"_s, u"Open"_s, u"-"_s, u"ImportText"_s, u"-"_s, u"Save"_s, u"SaveAs"_s, u"SaveAll"_s, u"-"_s,
          u"Close"_s, u"CloseAll"_s, u"-"_s, u"OpenRemote"_s, u"SaveRemote"_s, u"-"_s, u"OpenWebsite"_s,
          u"CloseWebsite"_s, u"-"_s, u"Preview"_s, u"Print"_s}},
        {2, u"Edit"_s, u"d97Top"_s, u"0"_s, u"1"_s, u"280"_s, u"0"_s, u"660"_s, u"0"_s, u"0"_s,
         {u"Cut"_s, u"Copy"_s, u"Paste"_s, u"-"_s, u"Find"_s, u"Replace"_s, u"-"_s, u"Undo"_s, u"UndoDown"_s, u"Redo"_s,
          u"RedoDown"_s, u"-"_s, u"Spell"_s, u"Thes"_s, u"-"_s, u"Accessibility"_s}},
        {3, u"Insert"_s, u"dockToolbar"_s, u"0"_s, u"0"_s, u"420"_s, u"375"_s, u"810"_s, u"0"_s, u"152"_s,
         {u"Image"_s, u"-"_s, u"Link"_s, u"Target"_s, u"-"_s, u"Comment"_s, u"-"_s, u"Line"_s, u"List"_s, u"DefList"_s,
          u"-"_s, u"Embed"_s, u"-"_s, u"KorvexLink"_s}},
        {4, u"Format"_s, u"dockToolbar"_s, u"0"_s, u"0"_s, u"90"_s, u"541"_s, u"621"_s, u"0"_s, u"198"_s,
         {u"QuickColor"_s, u"-"_s, u"Background"_s, u"Information"_s, u"-"_s, u"DHTML"_s, u"-"_s, u"Font"_s, u"-"_s,
          u"Bold"_s, u"Italic"_s, u"Underline"_s, u"-"_s, u"Heading"_s, u"Centre"_s, u"-"_s, u"Para"_s, u"Break"_s,
          u"NOBR"_s}},
        {5, u"Navigation"_s, u"dockToolbar"_s, u"0"_s, u"0"_s, u"209"_s, u"468"_s, u"539"_s, u"0"_s, u"259"_s,
         {u"Bookmark"_s, u"-"_s, u"LineNo"_s, u"-"_s, u"Matching"_s, u"-"_s, u"Top"_s, u"Bottom"_s, u"Head"_s, u"Body"_s,
          u"-"_s, u"Tag"_s, u"-"_s, u"Error"_s}},
        {6, u"View"_s, u"d97Top"_s, u"80"_s, u"1"_s, u"200"_s, u"0"_s, u"500"_s, u"0"_s, u"0"_s,
         {u"Resources"_s, u"RPanelsDown"_s, u"Pexor"_s, u"PexorRuler"_s}},
        {7, u"Table Toolbar"_s, u"dockToolbar"_s, u"0"_s, u"0"_s, u"90"_s, u"541"_s, u"621"_s, u"0"_s, u"198"_s,
         {u"Table"_s, u"QTable"_s, u"TableTag"_s, u"TableRow"_s, u"TableDataCell"_s}},
        {8, u"Frame Toolbar"_s, u"dockToolbar"_s, u"0"_s, u"0"_s, u"90"_s, u"541"_s, u"621"_s, u"0"_s, u"198"_s,
         {u"Frame"_s, u"FrameSetTag"_s, u"FrameTag"_s, u"NoFrames"_s}},
        {9, u"Form Toolbar"_s, u"dockToolbar"_s, u"0"_s, u"0"_s, u"90"_s, u"541"_s, u"621"_s, u"0"_s, u"198"_s,
         {u"Form"_s, u"CheckBox"_s, u"TextBox"_s, u"File"_s, u"Hidden"_s, u"Password"_s, u"Radio"_s, u"Push"_s,
          u"Reset"_s, u"Submit"_s, u"TextArea"_s, u"FormList"_s, u"FormImage"_s}},
    };
    return bars;
}

// "BR" gives "<BR>" at 35 pixels; "TABLE" gives "<TAB..>" at 45. The hint keeps the full name, and
// MakeUserButton passes that on when the button is clicked.
UserButtonLook tagButtonLook(const QString &tagName)
{
    if (tagName.size() < 4)
        return {u'<' + tagName + u'>', 35, tagName};
    return {u'<' + tagName.left(3) + u"..>"_s, 45, tagName};
}

// "{Date}" loses its braces, and the four letters left are shown as "{Dat..}". A text shorter than
// two characters gives an empty name and the caption "{}".
UserButtonLook macroButtonLook(const QString &storedCaption)
{
    // "{" name "}": the first and the last character go.
    const QString name = storedCaption.size() >= 2 ? storedCaption.mid(1, storedCaption.size() - 2) : QString();
    if (name.size() < 4)
        return {u'{' + name + u'}', 35, name};
    return {u'{' + name.left(3) + u"..}"_s, 45, name};
}

// "Table Toolbar" becomes "Table". A caption without a blank stays whole, and one that begins with
// a blank becomes empty.
QString captionToFirstBlank(const QString &caption)
{
    const qsizetype blank = caption.indexOf(u' ');
    return blank < 0 ? caption : caption.left(blank);
}

// Compares bytes, not numbers: "0" applies because '0' sorts after '-', while an empty text and
// "-1" itself do not. "-2" does apply, as '2' sorts after '1', so the caller still has to convert
// the text.
bool dockPosTextApplies(const QString &text) { return text.toUtf8() > QByteArrayLiteral("-1"); }

QString toolbarLayoutKey() { return u"Software\\Tolvane\\Korvex6\\Config\\Toolbars"_s; }

// --- the manager ---------------------------------------------------------------------------------

namespace {

QString fullToolbarsKey() { return u"\\"_s + CompanyKeyPath() + ProductKeyName() + u"\\Config\\Toolbars"_s; }

// A value that is missing and one that can not be read as text both come back empty, so one odd
// value does not stop a whole toolbar from loading.
QString readText(TKorvexReg &reg, const QString &name)
{
    try {
        return reg.ValueExists(name) ? reg.ReadString(name) : QString();
    } catch (const std::exception &) {
        return {};
    }
}

// A stored number: a number value, or a text holding one; the default otherwise.
int readNumber(TKorvexReg &reg, const QString &name, int def)
{
    const std::optional<kv::RegValue> v = reg.ReadValue(name);
    if (!v)
        return def;
    bool ok = false;
    // A stored " 12 " gives 12, while "abc" and an empty text give the default.
    const int n = RegValueAsText(*v).trimmed().toInt(&ok);
    return ok ? n : def;
}

void writeIntText(TKorvexReg &reg, const QString &name, const QString &text) { reg.WriteString(name, text); }

// Covers a rebuild of the toolbars for one scope: the splitter is hidden, the window does not
// paint and the wait cursor shows. The destructor undoes all three, also when an exception leaves
// the scope.
class Rebuilding {
public:
    Rebuilding(QMainWindow *form, QSplitter *split) : m_form(form), m_split(split)
    {
        if (m_split)
            m_split->hide();
        m_form->setUpdatesEnabled(false);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~Rebuilding()
    {
        // Shown again while painting is still off, so the finished toolbars appear in one go.
        if (m_split)
            m_split->show();
        m_form->setUpdatesEnabled(true);
        QGuiApplication::restoreOverrideCursor();
    }
    Rebuilding(const Rebuilding &) = delete;
    Rebuilding &operator=(const Rebuilding &) = delete;

private:
    QMainWindow *m_form;
    QSplitter *m_split;
};

constexpr const char *kMenuItem = "kvDynamicItem";

} // namespace

TToolbarManager::TToolbarManager(QMainWindow *form, Docks docks, TTabToolbar *tabs)
    : QObject(form), m_form(form), m_docks(docks), m_tabs(tabs)
{
    // of() finds the manager by this name among the form's direct children.
    setObjectName(u"ToolbarManager"_s);
    BuildFixedToolbars();
    m_viewToolbars = form->menuBar()->findChild<QMenu *>(u"mnuViewToolbars"_s);
    // The toolbar items in the View menu are made afresh at each opening, so their check marks
    // match the toolbars at that moment.
    if (QMenu *view = form->menuBar()->findChild<QMenu *>(u"mnuView"_s))
        connect(view, &QMenu::aboutToShow, this, &TToolbarManager::mnuViewClick);
}

// The handlers in the slots hold a pointer to this manager. They are emptied here so that none is
// left to call into it afterwards.
TToolbarManager::~TToolbarManager() { FreeToolbarButtons(); }

TToolbarManager *TToolbarManager::of(QWidget *form)
{
    return form ? form->findChild<TToolbarManager *>(u"ToolbarManager"_s, Qt::FindDirectChildrenOnly) : nullptr;
}

// Makes the three toolbars that belong to the form itself. They have no numbered definition in the
// settings, UserToolbars leaves them out, and DestroyToolbars does not delete them.
void TToolbarManager::BuildFixedToolbars()
{
    m_constant = new TToolbar97(m_form);
    m_constant->setObjectName(u"ToolbarConstant"_s);
    m_constant->SetCaption(u"ToolbarConstant"_s);
    m_constant->SetToolWindowVisible(false);

    m_colours = new TToolbar97(m_form);
    m_colours->setObjectName(u"ToolbarColors"_s);
    m_colours->SetCaption(u"Custom Colors"_s);
    m_colours->SetDefaultDock(m_docks.Toolbar);
    new TColourSwatches(m_colours);
    // Row and position are given before the docking, so the bar has its place when it enters the
    // dock.
    m_colours->SetDockRowPos(0, 0);
    if (m_docks.Toolbar)
        m_colours->SetDockedTo(m_docks.Toolbar);

    m_partners = new TToolbar97(m_form);
    m_partners->setObjectName(u"ToolbarPartners"_s);
    m_partners->SetCaption(u"Partner Applications"_s);
    m_partners->SetDefaultDock(m_docks.Toolbar);
    const struct {
        const char16_t *name, *caption;
        void (*launch)();
    } partners[] = {{u"buttRerirozode", u"Rerirozode", [] { LaunchRerirozode(); }},
                    {u"buttVazuvad", u"VazuVad", [] { LaunchVazuvad(); }},
                    {u"buttPSP", u"PaintShop", [] { LaunchPaintShopPro(QString()); }}};
    for (const auto &p : partners) {
        auto *b = new TToolbarButton97(m_partners);
        b->setObjectName(QString::fromUtf16(p.name));
        b->SetCaption(QString::fromUtf16(p.caption));
        b->SetDisplayMode(dmTextOnly);
        b->resize(80, 22);
        // The launch function is copied into the handler, because the array it comes from is gone
        // when this method returns.
        b->OnClick = [launch = p.launch](TToolbarButton97 *) { launch(); };
    }
    m_partners->SetToolWindowVisible(false);
}

// Replaces the key named in a button's hint by the one the command table gives now. "Replace
// (Ctrl+R)|Searches..." is cut to "Replace"; if the table says Ctrl+H it becomes "Replace
// (Ctrl+H)|Searches...". The part after the bar is kept unchanged.
QString hintWithProgramKey(const QString &hint, const QString &command)
{
    // "Replace (Ctrl+R)|...": the key in brackets at the end of the short hint.
    static const QRegularExpression keyPart(uR"(\s*\(([^()]+)\)\s*$)"_s);
    QString shortHint = hint.section(u'|', 0, 0);
    const QRegularExpressionMatch match = keyPart.match(shortHint);
    const QKeySequence claimed = match.hasMatch() ? QKeySequence(match.captured(1), QKeySequence::PortableText) : QKeySequence();
    // A hint that names no key is given back as it is, even if the command has one: no key is
    // added where none stood.
    if (claimed.isEmpty())
        return hint;
    // The old key goes before a new one is known. A command without a key thus ends up with a hint
    // that promises none.
    shortHint.truncate(match.capturedStart());
    // The command's key from the table; a key the window handles itself stays when it has it.
    QKeySequence key;
    const TCommandDef *row = kv::ui::findCommand(command);
    if (row && row->Kind == TCommandKind::Command)
        key = QKeySequence(QString::fromLatin1(row->Shortcut), QKeySequence::PortableText);
    else if (const kv::ui::TProgramKey *owner = kv::ui::programKeyOwner(claimed);
             owner && kv::ui::findCommand(owner->Command)->Kind == TCommandKind::Key)
        key = claimed;
    // Keys are read in the portable spelling of the tables and shown in the platform's own.
    if (!key.isEmpty())
        shortHint += u" ("_s + key.toString(QKeySequence::NativeText) + u')';
    return hint.contains(u'|') ? shortHint + u'|' + hint.section(u'|', 1) : shortHint;
}

void TToolbarManager::CreateButtonDefinitions()
{
    for (const ToolbarButtonKey &key : toolbarButtonKeys()) {
        // Rows with slot -1 stand for controls of the form, which PlaceFormControls moves; they
        // need no definition.
        if (key.Slot < 0)
            continue;
        TButtonDetails details;
        details.Hint = hintWithProgramKey(QString::fromUtf8(key.Hint), QString::fromLatin1(key.Command));
        details.ImageIndex = key.Glyph;
        // These slots are picked by number ahead of the general rule. The last three have no
        // command name at all, so the branch for named commands would leave them without a
        // handler.
        if (key.Slot == 19) {
            details.OnClick = [form = QPointer<QMainWindow>(m_form)] {
                if (form)
                    if (auto *action = form->findChild<QAction *>(u"mnuEditThesaurus"_s))
                        action->trigger();
            };
        } else if (key.Slot == 51) {
            details.OnClick = [] { LaunchRerirozode(); };
        } else if (key.Slot == 52) {
            details.OnClick = [] { LaunchVazuvad(); };
        } else if (key.Slot == 53) {
            details.OnClick = [] { LaunchPaintShopPro(QString()); };
        } else if (*key.Command && !kv::ui::findWaitingCommand(QString::fromLatin1(key.Command))) {
            // The menu item when there is one (it knows whether it is enabled), else the command's
            // handler; a waiting command's button does nothing (it is disabled).
            const QString name = QString::fromLatin1(key.Command);
            details.OnClick = [this, form = QPointer<QMainWindow>(m_form), name] {
                if (!form)
                    return;
                // Looked up at the click and not now, so a menu item created after the definitions
                // is still found. The guarded pointer turns a click after the form's end into
                // nothing.
                if (auto *action = form->findChild<QAction *>(name)) {
                    if (action->isEnabled())
                        action->trigger();
                } else if (RunCommand) {
                    // RunCommand is tried just for commands without a menu item; a disabled item
                    // ends the click here.
                    RunCommand(name);
                }
            };
        }
        SetButtonSlot(key.Slot, std::move(details));
    }
}

// A button that outlives its slot does no harm: it asks for the slot at every click and finds no
// handler to call.
void TToolbarManager::FreeToolbarButtons()
{
    for (int i = 0; i < ButtonSlotCount; ++i)
        SetButtonSlot(i, std::nullopt);
}

namespace {

// The buttons without a menu item that work without a document (the Korvex Express button, like
// the other document commands, waits for a document).
const QStringList kDocumentFreeCommands = {u"buttNew"_s};

// The button of this slot also answers a right-button release with the resource-panels menu.
constexpr int kResourceMenuSlot = 62;

// The buttons whose command runs when the left button goes down rather than on release: the
// quick-table picker opens under the pointer while the button is still held, follows it and
// inserts its table when the button comes up over the picker's grid.
const QStringList kPressCommands = {u"mnuQuickTable"_s};

// Runs a slot's command at the press and keeps that press from the button. The filter is a child
// of the button and goes with it.
class PressFilter : public QObject {
public:
    PressFilter(QWidget *button, int slot) : QObject(button), m_button(button), m_slot(slot) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        // Qt sends a double-click event in place of the second press. It is swallowed as well, but
        // only a true press runs the command, so a quick double click runs it once.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
            return false;
        // Other mouse buttons and a disabled button get their usual treatment.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton || !m_button->isEnabled())
            return false;
        // The button itself never sees the press, so it is not left pressed when the command's
        // window has taken the pointer and the release.
        if (type == QEvent::MouseButtonPress)
            if (TButtonDetails *details = ButtonSlot(m_slot); details && details->OnClick)
                details->OnClick();
        return true;
    }

private:
    QWidget *m_button;
    int m_slot;
};

// Belongs to its button but points at the manager through a guarded pointer, since the two have
// separate lifetimes.
class ResourceMenuFilter : public QObject {
public:
    ResourceMenuFilter(QObject *button, TToolbarManager *manager) : QObject(button), m_manager(manager) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto *e = static_cast<QMouseEvent *>(event);
        // When nobody has set a menu handler the release goes on to the button as usual.
        if (e->button() != Qt::RightButton || !m_manager || !m_manager->OnResourceMenu)
            return false;
        // The menu is placed by a point of the screen, so the event's global position is passed
        // and not the one inside the button.
        m_manager->OnResourceMenu(e->globalPosition().toPoint());
        return true;
    }

private:
    QPointer<TToolbarManager> m_manager;
};

} // namespace

// Builds the button of one slot, with its hints, glyph and handler, and ties its enabled state to
// the command's. An undefined slot gives null, so CreateButtonDefinitions has to run first.
TToolbarButton97 *TToolbarManager::MakeSlotButton(TToolbar97 *toolbar, int slot)
{
    TButtonDetails *details = ButtonSlot(slot);
    if (!details)
        return nullptr;
    auto *button = new TToolbarButton97(toolbar);
    button->SetFlat(true);
    button->resize(23, 22);
    const QString hint = details->Hint;
    button->setToolTip(hint.section(u'|', 0, 0).trimmed());
    // "Cut (Ctrl+X)|Cuts the selected text..." is split at the bar into tool tip and status text.
    // A hint without a bar, such as "Save As", serves as both.
    button->setStatusTip(hint.contains(u'|') ? hint.section(u'|', 1).trimmed() : hint);
    // The number is read again elsewhere: the tab toolbar uses it to drop and reload the glyph,
    // and DestroyToolbars uses it to tell this button from the form's controls.
    button->setProperty("kvSlot", slot);
    button->SetGlyph(kv::ui::glyph(details->ImageIndex));
    // The button's own action: the slot refers to it, the command states enable it, and it goes
    // with the button.
    auto *action = new QAction(button);
    action->setObjectName(u"actSlot"_s + QString::number(slot));
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    const int index = slot;
    // Keeps the number and not the definition, so the button follows a slot that is filled anew or
    // emptied later.
    button->OnClick = [index](TToolbarButton97 *) {
        if (TButtonDetails *d = ButtonSlot(index); d && d->OnClick)
            d->OnClick();
    };
    // The command's enabled state is followed: the menu item's when there is one, else the rule of
    // the command states (a document open) unless the button needs no document. A waiting command's
    // button stays disabled and says so.
    for (const ToolbarButtonKey &key : toolbarButtonKeys()) {
        // A row without a command leaves the action enabled, as a new action is. After the first
        // matching row the search stops.
        if (key.Slot != slot || !*key.Command)
            continue;
        const QString name = QString::fromLatin1(key.Command);
        // The filter is needed in addition to OnClick, which would act on the release.
        if (kPressCommands.contains(name))
            button->installEventFilter(new PressFilter(button, slot));
        if (kv::ui::findWaitingCommand(name)) {
            action->setEnabled(false);
            action->setProperty(kv::ui::kWaitingProperty, true);
            button->setStatusTip(kv::ui::waitingHint(button->statusTip()));
        } else if (auto *cmd = m_form->findChild<QAction *>(name)) {
            action->setEnabled(cmd->isEnabled());
            // With the button's action as context the connection ends when the button is deleted,
            // while the menu item lives on through many rebuilds.
            QObject::connect(cmd, &QAction::changed, action, [action, cmd] { action->setEnabled(cmd->isEnabled()); });
        } else if (!kDocumentFreeCommands.contains(name)) {
            // The rule travels as a property, and the button starts disabled until the command
            // states are worked out. That is why a rebuild ends with OnUpdateCommandStates.
            action->setProperty("kvEnable", static_cast<int>(TCommandEnable::Document));
            action->setEnabled(false);
        }
        break;
    }
    button->setEnabled(action->isEnabled());
    if (slot == kResourceMenuSlot)
        button->installEventFilter(new ResourceMenuFilter(button, this));
    button->show();
    // Recorded last, when the action already has its state and its connections.
    details->Button = action;
    return button;
}

// Makes a text button for a tag or a macro. The caption may be shortened, but the hint holds the
// whole name, and that is what the handler receives.
TToolbarButton97 *TToolbarManager::MakeUserButton(TToolbar97 *toolbar, const UserButtonLook &look, QColor colour, bool macro)
{
    auto *button = new TToolbarButton97(toolbar);
    button->SetCaption(look.Caption);
    button->SetDisplayMode(dmTextOnly);
    button->resize(look.Width, 22);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, colour);
    pal.setColor(QPalette::WindowText, colour);
    button->setPalette(pal);
    button->setToolTip(look.Hint);
    // Marks the button as made here: DestroyToolbars lets controls with this property go with the
    // toolbar.
    button->setProperty("kvHint", look.Hint);
    button->setProperty(macro ? "kvMacro" : "kvTag", look.Hint);
    const QString hint = look.Hint;
    // The manager's handlers are read at the click, so they may be set after the toolbars were
    // built.
    button->OnClick = [this, hint, macro](TToolbarButton97 *) {
        if (macro && OnMacroButton)
            OnMacroButton(hint);
        else if (!macro && OnTagButton)
            OnTagButton(hint);
    };
    button->show();
    return button;
}

// Moves controls the form already has onto the toolbar instead of making new ones. The key "Tag"
// names three, "btnPreviousTag paintTag btnNextTag", placed in that order. A control sitting on
// another toolbar is found too and moves, so the last toolbar that names it has it.
void TToolbarManager::PlaceFormControls(TToolbar97 *toolbar, const ToolbarButtonKey &key)
{
    const QStringList names = QString::fromLatin1(key.Controls).split(u' ', Qt::SkipEmptyParts);
    for (const QString &name : names) {
        auto *control = m_form->findChild<QWidget *>(name);
        // A name the form does not know is passed over, and a toolbar is not put inside another.
        if (!control || qobject_cast<TToolbar97 *>(control))
            continue;
        control->setParent(toolbar);
        if (name == u"cmbBookMark"_s || name == u"editLineNo"_s || name == u"spinLineNo"_s)
            control->setVisible(true);
        control->show();
    }
}

// Writes the default toolbars into the settings; nothing is built here. With `withLayout` off,
// captions and places are left out and just the buttons and counts are written. In both cases the
// tab toolbar ends empty and visible.
void TToolbarManager::WriteDefaultToolbars(bool withLayout)
{
    TKorvexReg reg;
    for (const DefaultToolbar &bar : defaultToolbars()) {
        const QString key = u"Config\\Toolbars\\Toolbar"_s + QString::number(bar.N);
        if (!OpenProductKey(reg, key, true))
            continue;
        if (withLayout) {
            reg.WriteString(u"Caption"_s, bar.Caption);
            writeIntText(reg, u"DockedTo"_s, bar.DockedTo);
            writeIntText(reg, u"DockPos"_s, bar.DockPos);
            writeIntText(reg, u"DockRow"_s, bar.DockRow);
            writeIntText(reg, u"FloatBottom"_s, bar.FloatBottom);
            writeIntText(reg, u"FloatLeft"_s, bar.FloatLeft);
            writeIntText(reg, u"FloatRight"_s, bar.FloatRight);
            writeIntText(reg, u"FloatRightX"_s, bar.FloatRightX);
            writeIntText(reg, u"FloatTop"_s, bar.FloatTop);
            reg.WriteString(u"Visible"_s, u"1"_s);
        }
        // Buttons are counted from 0 and toolbars from 1. The four entries of the sixth toolbar
        // become "Toolbar6\Button0" to "Button3", with a total of 4.
        for (int m = 0; m < bar.Buttons.size(); ++m) {
            if (!OpenProductKey(reg, key + u"\\Button"_s + QString::number(m), true))
                continue;
            if (bar.Buttons[m] == u"-"_s) {
                reg.WriteString(u"Type"_s, u"SEP"_s);
            } else {
                reg.WriteString(u"Caption"_s, bar.Buttons[m]);
                reg.WriteString(u"Type"_s, u"Defined"_s);
            }
        }
        // The loop has moved `reg` to the button keys, so the toolbar's own key is opened again
        // before its total is written.
        if (OpenProductKey(reg, key, true))
            reg.WriteInteger(u"TotalButtons"_s, int(bar.Buttons.size()));
    }
    // LoadToolbars takes the presence of this total as the sign that definitions exist, so it is
    // written after them.
    if (OpenProductKey(reg, u"Config\\Toolbars"_s, true))
        reg.WriteInteger(u"TotalToolbars"_s, int(defaultToolbars().size()));
    if (withLayout) {
        try {
            const struct {
                const char16_t *name, *floatLeft, *floatTop, *visible;
            } fixed[] = {{u"ToolbarPartners", u"655", u"465", u"0"}, {u"ToolbarColors", u"660", u"454", u"1"}};
            for (const auto &f : fixed) {
                // If one of these keys can not be opened the remaining ones are not tried.
                if (!OpenProductKey(reg, fullToolbarsKey() + u'\\' + QString::fromUtf16(f.name), true))
                    break;
                reg.WriteString(u"DockedTo"_s, u"dockToolbar"_s);
                reg.WriteString(u"DockPos"_s, u"0"_s);
                reg.WriteString(u"DockRow"_s, u"0"_s);
                reg.WriteString(u"FloatLeft"_s, QString::fromUtf16(f.floatLeft));
                reg.WriteString(u"FloatRightX"_s, u"0"_s);
                reg.WriteString(u"FloatTop"_s, QString::fromUtf16(f.floatTop));
                reg.WriteString(u"Visible"_s, QString::fromUtf16(f.visible));
            }
        } catch (const std::exception &) {
            // the rest of these values is skipped
        }
    }
    CloseProductKey(reg);
    if (m_tabs) {
        m_tabs->ResetToEmpty();
        // The tab indices saved earlier belong to toolbars that are being replaced; a count of 0
        // makes LoadTabs start without tabs.
        if (OpenProductKey(reg, u"Config\\Toolbars"_s, true))
            reg.WriteInteger(u"TabToolbarCount"_s, 0);
        CloseProductKey(reg);
        // Ends visible either way: a shown pane is toggled twice, a hidden one once. Each toggle
        // also stores the state in the options, and going through the hidden state sets the pane
        // up afresh.
        if (m_tabs->Visible())
            m_tabs->ToggleTabToolbar();
        m_tabs->ToggleTabToolbar();
    }
}

// Makes a toolbar for each stored definition, fills it and puts it into its dock. Definitions that
// are missing, have no buttons or fail are left out one by one, so the numbers in use can have
// gaps. The slots must be filled before, or the buttons of defined functions do not appear.
void TToolbarManager::BuildUserToolbars()
{
    TKorvexReg reg;
    if (!OpenProductKey(reg, u"Config\\Toolbars"_s, false))
        return;
    // Without a stored total the default of -1 keeps the loop from running at all.
    const int total = readNumber(reg, u"TotalToolbars"_s, -1);
    for (int n = 1; n <= total; ++n) {
        const QString key = u"Config\\Toolbars\\Toolbar"_s + QString::number(n);
        if (!OpenProductKey(reg, key, false))
            continue;
        const int buttons = readNumber(reg, u"TotalButtons"_s, 0);
        if (buttons <= 0)
            continue;
        // Declared outside the try so that the handler below can delete a half-built toolbar; when
        // the failure comes before its creation this is null and the delete does nothing.
        TToolbar97 *bar = nullptr;
        try {
            // The toolbar's own values are all read before the loop over the buttons, which moves
            // `reg` to other keys.
            const QString caption = captionToFirstBlank(readText(reg, u"Caption"_s));
            const QString dockedTo = readText(reg, u"DockedTo"_s);
            const QString rowText = readText(reg, u"DockRow"_s);
            const QString posText = readText(reg, u"DockPos"_s);
            bar = new TToolbar97(m_form);
            // This name carries the number of the key. UserToolbars sorts by it, and the tab index
            // is stored under it.
            bar->setObjectName(u"Toolbar"_s + QString::number(n));
            bar->SetDefaultDock(m_docks.Toolbar);
            bar->SetCaption(caption);
            bar->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](QPoint p) {
                if (m_popToolbar) {
                    popToolbarPopup();
                    m_popToolbar->popup(bar->mapToGlobal(p));
                }
            });
            for (int m = 0; m < buttons; ++m) {
                if (!OpenProductKey(reg, key + u"\\Button"_s + QString::number(m), false))
                    continue;
                const QString type = readText(reg, u"Type"_s);
                const QString text = readText(reg, u"Caption"_s);
                try {
                    if (type == u"Defined"_s) {
                        // A function the table does not know gives no button. One with a slot gets
                        // a new button, and one without brings in the form's own controls.
                        if (const ToolbarButtonKey *k = findToolbarButtonKey(text)) {
                            if (k->Slot >= 0)
                                MakeSlotButton(bar, k->Slot);
                            else
                                PlaceFormControls(bar, *k);
                        }
                    } else if (type == u"TAGS"_s) {
                        MakeUserButton(bar, tagButtonLook(text), QColor(0x00, 0x00, 0x80), false);
                    } else if (type == u"Macro"_s) {
                        MakeUserButton(bar, macroButtonLook(text), QColor(0xFF, 0x00, 0x00), true);
                    } else if (type == u"SEP"_s) {
                        auto *sep = new TToolbarSep97(bar);
                        sep->setObjectName(u"Sep"_s + QString::number(m));
                    }
                } catch (const std::exception &) {
                    // a button that can not be made is left out
                }
            }
            // A toolbar whose entries all failed would be an empty strip, so it is dropped.
            if (bar->Controls().isEmpty()) {
                delete bar;
                continue;
            }
            // Sized before docking, so that the dock places the bar with its real length.
            bar->ArrangeAndResize();
            // A name that is none of these four gives null, and the toolbar then floats.
            TDock97 *dock = dockedTo == u"d97Top"_s        ? m_docks.Top
                            : dockedTo == u"dockToolbar"_s ? m_docks.Toolbar
                            : dockedTo == u"d97Left"_s     ? m_docks.Left
                            : dockedTo == u"d97Right"_s    ? m_docks.Right
                                                           : nullptr;
            bool ok = false;
            int row = rowText.trimmed().toInt(&ok);
            // A row that is not a number leaves the one the new toolbar already has; the position
            // below follows the same rule.
            if (!ok)
                row = bar->DockRow();
            int pos = bar->DockPos();
            if (dockPosTextApplies(posText)) {
                const int p = posText.trimmed().toInt(&ok);
                if (ok)
                    pos = p;
            }
            // Set before SetDockedTo, for the same reason as with the colour toolbar. These are
            // first places: the layout loaded afterwards may move the bar again.
            bar->SetDockRowPos(row, pos);
            bar->SetFloatingPosition(QPoint(100, 100));
            if (dock)
                bar->SetDockedTo(dock);
            else
                bar->show();
        } catch (const std::exception &) {
            delete bar;
        }
    }
    CloseProductKey(reg);
}

// "Toolbar" has seven letters, so mid(7) is the number: "Toolbar12" gives 12 and "ToolbarColors"
// gives 0, which fails the test.
QList<TToolbar97 *> TToolbarManager::UserToolbars() const
{
    QList<TToolbar97 *> out;
    for (TToolbar97 *bar : m_form->findChildren<TToolbar97 *>())
        // The user's toolbars are "Toolbar<n>"; the fixed ones (colours, partners, navigation) are not.
        if (bar->OwnerForm() == m_form && bar != m_colours && bar != m_partners && bar != m_constant &&
            bar->objectName().startsWith(u"Toolbar"_s) && bar->objectName().mid(7).toInt() > 0)
            out.append(bar);
    // Sorted as numbers, so that "Toolbar10" comes after "Toolbar9"; sorted as text it would come
    // before "Toolbar2". The menus list the toolbars in this order.
    std::sort(out.begin(), out.end(), [](TToolbar97 *a, TToolbar97 *b) {
        return a->objectName().mid(7).toInt() < b->objectName().mid(7).toInt();
    });
    return out;
}

void TToolbarManager::DestroyToolbars()
{
    // The user toolbars go, the form's own ones go back to the top dock; the form's controls that
    // sat on toolbars go back to the form.
    const QList<TToolbar97 *> fixed = {m_colours, m_partners, m_constant};
    // The form's own toolbars just give up their tabs here; they are neither hidden nor deleted.
    // InsertRemoveToolBar passes over the partner applications, which have no tab.
    for (TToolbar97 *bar : fixed) {
        if (!bar)
            continue;
        if (m_tabs)
            m_tabs->InsertRemoveToolBar(m_docks.Toolbar, false, bar);
    }
    // The tab goes while the toolbar still exists. The docks and the tabs are told before the
    // delete, so neither is left with an entry for a bar that is gone.
    for (TToolbar97 *bar : UserToolbars()) {
        if (m_tabs)
            m_tabs->InsertRemoveToolBar(m_docks.Toolbar, false, bar);
        bar->hide();
        const QList<QWidget *> controls = bar->Controls();
        for (qsizetype i = controls.size() - 1; i >= 0; --i) {
            QWidget *c = controls[i];
            // The slot and hint properties mark the buttons made by this class. Other controls
            // were borrowed from the form by PlaceFormControls and would be deleted with the
            // toolbar if they stayed on it.
            if (qobject_cast<TToolbarSep97 *>(c) || c->property("kvSlot").isValid() || c->property("kvHint").isValid())
                continue; // they go with the toolbar
            // Hidden first, so it does not lie loose on the form; PlaceFormControls shows it again
            // on its next toolbar.
            c->hide();
            c->setParent(m_form);
        }
        bar->SetDockedTo(nullptr);
        delete bar;
    }
    if (m_tabs)
        m_tabs->ResetToEmpty();
}

// Throws away the stored and the living user toolbars, writes the defaults and builds them. The
// answer is false only when the user declines; a failure on the way is swallowed and still gives
// true.
bool TToolbarManager::RestoreDefaultToolbars(bool ask)
{
    if (ask
        && MessageDlg(u"Are you sure you want to restore all Toolbars back to their default settings? WARNING : You "
                      u"will lose any user defined Toolbars that you have created."_s,
                      mtConfirmation, mbYesNo) != idYes)
        return false;
    {
        // Some hundred values are deleted and written: one write to the settings file, and never a
        // half-written set of toolbars.
        const std::shared_ptr<kv::RegistryStore> store = kv::RegistryStore::instance();
        const kv::RegistryStore::Transaction transaction(*store);
        // Declared after the transaction and so undone before it: the window comes back first,
        // then the settings are written out.
        Rebuilding rebuilding(m_form, m_tabs ? m_tabs->Splitter() : nullptr);
        // Comes before the keys are deleted, while the live toolbars still match their
        // definitions.
        DestroyToolbars();
        if (m_colours)
            m_colours->SetToolWindowVisible(true);
        if (m_partners)
            m_partners->SetToolWindowVisible(false);
        try {
            TKorvexReg reg;
            if (OpenProductKey(reg, u"Config\\Toolbars"_s, true)) {
                const int total = readNumber(reg, u"TotalToolbars"_s, -1);
                for (int n = 1; n <= total; ++n)
                    reg.DeleteKey(fullToolbarsKey() + u"\\Toolbar"_s + QString::number(n));
                // Definitions beyond the count that an older program left behind go as well.
                QStringList names;
                // Opened again so that the names are listed from this key after the deletions.
                if (OpenProductKey(reg, u"Config\\Toolbars"_s, false))
                    reg.GetKeyNames(names);
                // The number test leaves "ToolbarColors" and "ToolbarPartners" alone, as their
                // tails give 0. The list was read beforehand, so deleting does not disturb the
                // walk.
                for (const QString &name : std::as_const(names))
                    if (name.startsWith(u"Toolbar"_s, Qt::CaseInsensitive) && name.mid(7).toInt() > 0)
                        reg.DeleteKey(fullToolbarsKey() + u'\\' + name);
                // A total of 0 keeps the settings consistent until the defaults are written: if
                // that fails, no toolbar is looked for under a deleted key.
                if (OpenProductKey(reg, u"Config\\Toolbars"_s, true))
                    reg.WriteInteger(u"TotalToolbars"_s, 0);
            }
            CloseProductKey(reg);
        } catch (const std::exception &) {
            // on to the defaults
        }
        try {
            WriteDefaultToolbars(true);
            LoadToolbarLayout();
            // The layout just loaded may have put the colours elsewhere. They go back to the tab
            // dock before AdoptDockedBars, which gives a tab to docked bars that have none.
            if (m_colours && m_colours->DockedTo() != m_docks.Toolbar)
                m_colours->SetDockedTo(m_docks.Toolbar);
            if (m_tabs)
                m_tabs->AdoptDockedBars();
            if (m_tabs)
                m_tabs->SetSplitterPosition(TTabToolbar::kDefaultPosition);
            // Stores the places the rebuild arrived at, including the tab indices, so the next
            // start finds the same picture.
            SaveToolbarLayout();
        } catch (const std::exception &) {
            // the rest of the rebuild is skipped
        }
    }
    // The new buttons that depend on a document were created disabled, so the states are worked
    // out again. This runs after the scope above, with the window painting again.
    if (OnUpdateCommandStates)
        OnUpdateCommandStates();
    return true;
}

// Three steps in a fixed order: the toolbars are built from their definitions, the saved places
// move them, and the tabs are made last, since LoadTabs takes the bars that are in the tab dock by
// then.
void TToolbarManager::LoadToolbarLayout()
{
    TKorvexReg reg;
    const bool exists = OpenProductKey(reg, u"Config\\Toolbars"_s, false);
    CloseProductKey(reg);
    // With no settings at all there is nothing to build; the tab toolbar still gets a defined
    // state.
    if (!exists) {
        if (m_tabs) {
            m_tabs->SetSplitterPosition(TTabToolbar::kDefaultPosition);
            m_tabs->ResetToEmpty();
        }
        return;
    }
    BuildUserToolbars();
    try {
        LoadToolWindowLayoutFromRegistry(m_form, toolbarLayoutKey());
    } catch (const std::exception &) {
        // a damaged layout leaves the toolbars where their definitions put them
    }
    if (m_tabs)
        m_tabs->LoadTabs(m_form);
}

// Tabs and places share one try: when the tabs can not be saved the places are not written either.
// The caller does not learn of a failure.
void TToolbarManager::SaveToolbarLayout()
{
    try {
        if (m_tabs)
            m_tabs->SaveTabs(m_form);
        SaveToolWindowLayoutToRegistry(m_form, toolbarLayoutKey());
    } catch (const std::exception &) {
        // nothing is lost but the places of this run
    }
}

// Seeds the settings when they hold no toolbars, then builds the toolbars. On a first run it stops
// after the seeding, before any slot is filled, because FirstRunToolbars does the building there.
void TToolbarManager::LoadToolbars(bool firstRun)
{
    {
        TKorvexReg reg;
        int total = -1;
        if (OpenProductKey(reg, u"Config\\Toolbars"_s, false))
            total = readNumber(reg, u"TotalToolbars"_s, -1);
        CloseProductKey(reg);
        // -1 means no total was ever stored. A stored 0 is different: the user has no toolbars,
        // and the defaults are not forced back.
        if (total == -1) {
            // Some hundred values: one write to the settings file, as RestoreDefaultToolbars does.
            const std::shared_ptr<kv::RegistryStore> store = kv::RegistryStore::instance();
            const kv::RegistryStore::Transaction transaction(*store);
            WriteDefaultToolbars(false);
        }
    }
    if (firstRun)
        return;
    ShowSplashStatus(u"Loading Toolbar Buttons..."_s);
    // The slots have to be filled before LoadToolbarLayout, because MakeSlotButton gives null for
    // an empty one and the toolbars would come out without those buttons.
    CreateButtonDefinitions();
    ShowSplashStatus(u"Loading Toolbar Menus..."_s);
    CreateToolbarPopupMenu();
    ShowSplashStatus(u"Loading Toolbars..."_s);
    LoadToolbarLayout();
    ShowSplashStatus(QString());
}

// The same preparation as in LoadToolbars, but the toolbars come from a full restore of the
// defaults, without the question.
void TToolbarManager::FirstRunToolbars()
{
    CreateButtonDefinitions();
    CreateToolbarPopupMenu();
    RestoreDefaultToolbars(false);
}

// A toolbar in a tab that is not selected is hidden by the tab toolbar but still counts as shown.
// Going by visibility alone, the menus would uncheck every tabbed toolbar except the current one.
bool TToolbarManager::IsToolbarShown(TToolbar97 *toolbar) const
{
    if (!toolbar)
        return false;
    return toolbar->ToolWindowVisible() || (m_tabs && m_tabs->TabOf(toolbar) >= 0);
}

// The menu owns the item but does not show it yet; the caller decides where it is inserted. The
// property marks items that are thrown away and made again.
QAction *TToolbarManager::MakeItem(QMenu *menu, const QString &name, const QString &caption, bool checkable)
{
    auto *item = new QAction(caption, menu);
    item->setObjectName(name);
    item->setCheckable(checkable);
    item->setProperty(kMenuItem, true);
    return item;
}

// Adds one checkable item per user toolbar, ahead of `before`, or at the end when that is null.
// The item's text equals the toolbar's caption, which is how popToolbarItemClick finds the toolbar
// again.
void TToolbarManager::AddToolbarItems(QMenu *menu, QAction *before, const QString &prefix, bool popup)
{
    for (TToolbar97 *bar : UserToolbars()) {
        try {
            const QString caption = captionToFirstBlank(bar->Caption());
            QAction *item = MakeItem(menu, prefix + caption, caption, true);
            const bool inTabs = m_tabs && bar->DockedTo() == m_docks.Toolbar;
            // In the popup menu a bar outside the tab dock is judged by its visibility alone; in
            // the other cases holding a tab counts too.
            item->setChecked(popup && !inTabs ? bar->ToolWindowVisible() : IsToolbarShown(bar));
            connect(item, &QAction::triggered, this, [this, item] { popToolbarItemClick(item); });
            menu->insertAction(before, item);
        } catch (const std::exception &) {
            // a failing item is left out
        }
    }
}

void TToolbarManager::mnuViewClick()
{
    if (!m_viewToolbars)
        return;
    // actions() gives a copy, so items can be removed during the walk. They are deleted later and
    // not at once, because this runs inside a signal of the menu.
    for (QAction *a : m_viewToolbars->actions()) {
        m_viewToolbars->removeAction(a);
        a->deleteLater();
    }
    AddToolbarItems(m_viewToolbars, nullptr, u"pop"_s, false);
    auto addSeparator = [&](const QString &name) {
        QAction *sep = m_viewToolbars->addSeparator();
        sep->setObjectName(name);
        sep->setProperty(kMenuItem, true);
    };
    addSeparator(u"DefaultToolbarseperator"_s);
    QAction *colours = MakeItem(m_viewToolbars, u"popToolbarColour"_s, u"Custom Colors"_s, true);
    colours->setChecked(IsToolbarShown(m_colours));
    connect(colours, &QAction::triggered, this, [this, colours] { popToolbarItemClick(colours); });
    m_viewToolbars->addAction(colours);
    addSeparator(u"seperator"_s);
    QAction *tabs = MakeItem(m_viewToolbars, u"popTabToolbarVisible"_s, u"Tab Bar Visible"_s, true);
    // The stored option comes first, since ToggleTabToolbar writes it; the pane's own state is
    // used when there are no options.
    tabs->setChecked(KorvexOptions ? KorvexOptions->TabToolbarVisible() : (m_tabs && m_tabs->Visible()));
    connect(tabs, &QAction::triggered, this, [this] {
        if (m_tabs)
            m_tabs->ToggleTabToolbar();
    });
    m_viewToolbars->addAction(tabs);
    addSeparator(u"tabToolbarseperator"_s);
    QAction *custom = MakeItem(m_viewToolbars, u"popCustom"_s, u"Customize..."_s, false);
    connect(custom, &QAction::triggered, this, &TToolbarManager::CustomClick);
    m_viewToolbars->addAction(custom);
    QAction *restore = MakeItem(m_viewToolbars, u"poprestore"_s, u"Restore Default Settings"_s, false);
    connect(restore, &QAction::triggered, this, &TToolbarManager::popDefaultClick);
    m_viewToolbars->addAction(restore);
}

// Builds the lasting part of the popup menu once; a second call returns at once. The toolbars' own
// items are missing here and are put in by popToolbarPopup at each opening.
void TToolbarManager::CreateToolbarPopupMenu()
{
    if (m_popToolbar)
        return;
    m_popToolbar = new QMenu(m_form);
    m_popToolbar->setObjectName(u"popToolbar"_s);
    auto sep = [&](const QString &name) {
        QAction *s = m_popToolbar->addSeparator();
        s->setObjectName(name);
    };
    auto item = [&](const QString &name, const QString &caption, bool checkable) {
        auto *a = new QAction(caption, m_popToolbar);
        a->setObjectName(name);
        a->setCheckable(checkable);
        m_popToolbar->addAction(a);
        return a;
    };
    // This separator has to come first: popToolbarPopup finds it by name and treats everything
    // above it as its own.
    sep(u"ToolbarSep02"_s);
    QAction *colour = item(u"popColour"_s, u"Custom Colors"_s, true);
    connect(colour, &QAction::triggered, this, [this, colour] { popToolbarItemClick(colour); });
    QAction *partners = item(u"popPartners"_s, u"Partner Applications"_s, true);
    connect(partners, &QAction::triggered, this, [this, partners] { popToolbarItemClick(partners); });
    sep(u"ToolbarSep00"_s);
    QAction *visible = item(u"popToolbarVisible"_s, u"Tab Bar Visible"_s, true);
    connect(visible, &QAction::triggered, this, [this] {
        if (m_tabs)
            m_tabs->ToggleTabToolbar();
    });
    sep(u"ToolbarSep01"_s);
    connect(item(u"Custom"_s, u"Customize..."_s, false), &QAction::triggered, this, &TToolbarManager::CustomClick);
    connect(item(u"popDefault"_s, u"Restore Default Settings"_s, false), &QAction::triggered, this,
            &TToolbarManager::popDefaultClick);
    connect(m_popToolbar, &QMenu::aboutToShow, this, &TToolbarManager::popToolbarPopup);
    // The docks, the tab toolbar and the form's own toolbars show it too.
    QList<QWidget *> holders = {m_docks.Top, m_docks.Left, m_docks.Right, m_docks.Bottom, m_colours, m_partners};
    if (m_tabs)
        holders.append(m_tabs->Tabs());
    for (QWidget *w : holders) {
        if (!w)
            continue;
        // Without this policy the widget would not emit the signal connected below. The signal
        // gives a point inside the widget, hence the mapping to the screen.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](QPoint p) { m_popToolbar->popup(w->mapToGlobal(p)); });
    }
}

// Replaces the toolbar items above the first separator and sets the check marks of the lasting
// items. Running twice for one opening is harmless, as each run starts by removing the items of
// the one before.
void TToolbarManager::popToolbarPopup()
{
    if (!m_popToolbar)
        return;
    QAction *first = m_popToolbar->findChild<QAction *>(u"ToolbarSep02"_s);
    for (QAction *a : m_popToolbar->actions()) {
        if (a == first)
            break;
        m_popToolbar->removeAction(a);
        a->deleteLater();
    }
    if (auto *colour = m_popToolbar->findChild<QAction *>(u"popColour"_s))
        colour->setChecked(IsToolbarShown(m_colours));
    // The partner item stays in the menu but is hidden at each opening.
    if (auto *partners = m_popToolbar->findChild<QAction *>(u"popPartners"_s))
        partners->setVisible(false);
    if (auto *visible = m_popToolbar->findChild<QAction *>(u"popToolbarVisible"_s))
        visible->setChecked(KorvexOptions ? KorvexOptions->TabToolbarVisible() : (m_tabs && m_tabs->Visible()));
    AddToolbarItems(m_popToolbar, first, u"popToolbar"_s, true);
}

// Shows or hides the toolbars whose caption equals the item's text; if two have the same caption,
// both follow. The comparison works because BuildUserToolbars already cut the captions at the
// first blank, as the items do.
void TToolbarManager::popToolbarItemClick(QAction *item)
{
    // The check mark already flipped on the click: it now says what is wanted.
    const bool show = item->isChecked();
    QList<TToolbar97 *> bars = UserToolbars();
    bars << m_colours << m_partners;
    for (TToolbar97 *bar : bars) {
        if (!bar || bar->Caption() != item->text())
            continue;
        // The tab goes first, then the bar is hidden. It stays docked without a tab, so SaveTabs
        // stores -1 for it, and LoadTabs leaves it out at the next start because it is not
        // visible.
        if (m_tabs && !show && m_tabs->TabOf(bar) >= 0) {
            m_tabs->RemoveToolbarTab(bar);
            bar->SetToolWindowVisible(false);
        } else {
            bar->SetToolWindowVisible(show);
            // Showing the bar may already have made the dock report it and given it a tab. The tab
            // is asked for here only when that did not happen.
            if (show && m_tabs && bar->DockedTo() == m_docks.Toolbar && m_tabs->TabOf(bar) < 0)
                m_tabs->InsertRemoveToolBar(m_docks.Toolbar, true, bar);
        }
    }
    // Saved at once, so the choice does not depend on an orderly end of the program.
    SaveToolbarLayout();
}

// Lets the user edit the toolbar definitions in a dialog and then builds the toolbars anew from
// what it left in the settings.
void TToolbarManager::CustomClick()
{
    // The places as they are now, so that the definitions the dialog edits (and Cancel puts back)
    // hold them.
    SaveToolbarLayout();
    QList<QPair<QString, bool>> listed;
    for (TToolbar97 *bar : UserToolbars())
        listed.append({bar->Caption(), IsToolbarShown(bar)});
    const bool tabsShown = m_tabs && m_tabs->Visible();
    // The dialog's row shows each function with the glyph of its button.
    kv::preferences::SetToolbarGlyphs([](const QString &id) {
        for (const ToolbarButtonKey &key : toolbarButtonKeys())
            if (*key.Key && key.Slot >= 0 && QLatin1StringView(key.Key) == id)
                return kv::ui::glyphIcon(key.Glyph);
        return QIcon();
    });
    // When the dialog is cancelled the live toolbars were not touched, so nothing is rebuilt.
    if (!kv::preferences::ShowCustomiseToolbars(listed, tabsShown, m_form))
        return;
    const THourGlass busy;
    m_form->setUpdatesEnabled(false);
    try {
        // The old toolbars must go first: the new ones take the same object names, and the form's
        // controls have to be back on the form to be placed again.
        DestroyToolbars();
        LoadToolbarLayout();
    } catch (const std::exception &) {
    }
    // Outside the try, so the window paints again even when the rebuild failed halfway.
    m_form->setUpdatesEnabled(true);
    if (OnUpdateCommandStates)
        OnUpdateCommandStates();
}

} // namespace kv::app
