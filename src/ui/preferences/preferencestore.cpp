/*
 * Copies the records of a TKVPreferences between memory and the stores, with one loader and one
 * writer per record. Except for the dictionaries, both get their options object from Options() at
 * the time of the call; the PEXOR pair also goes through TPexorAccess for the preview settings.
 * Several pairs are plain copies field by field, so a new field needs a line in both functions.
 * Browsers, servers and dictionaries take more: lines are split into parallel lists and joined
 * again, and the lexicon list is built from language names. The browser list is deleted and
 * rewritten, and there the order of the steps matters.
 */
#include "ui/preferences/preferencestore.h"

#include "core/appservices.h"
#include "core/korvexreg.h"
#include "core/options.h"
#include "platform/programfolder.h"
#include "spelling/lexicons.h"
#include "ui/preferences/preferences.h"
#include "ui/preview/previewpanel.h"

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace kv::preferences {

namespace {

// The provider is a function static, so it is constructed on first use and can be set at any point
// of the start. It is returned by reference, which is what lets SetPexorProvider assign to it.
TPexorProvider &Provider()
{
    static TPexorProvider provider;
    return provider;
}

// The running preview's settings, else a settings object of our own for the call.
class TPexorAccess {
public:
    // Falls back on a settings object of its own in two cases: no provider was set, or the one set
    // returns null. After this m_pexor is not null, so operator-> needs no check.
    TPexorAccess()
    {
        // An empty std::function throws when it is called, hence the test before the call.
        if (Provider())
            m_pexor = Provider()();
        if (!m_pexor) {
            m_own = std::make_unique<TPexor>(nullptr);
            m_pexor = m_own.get();
        }
    }
    // Const, yet it hands out a non-const TPexor: SavePexorOptions calls setters through a const
    // TPexorAccess. The pointer must not be kept longer than the access object, which destroys
    // m_own with itself.
    TPexor *operator->() const { return m_pexor; }

private:
    // Filled only when the provider gave nothing. A TPexor that came from the provider is not
    // owned here and is not deleted.
    std::unique_ptr<TPexor> m_own;
    TPexor *m_pexor = nullptr;
};

// The text before and after the first "=" of a line.
QString NameOf(const QString &line) { return line.section(u'=', 0, 0); }
// Only the first "=" divides, so the data may hold more of them: "a=b=c" gives "a" from NameOf and
// "b=c" from DataOf. A line without "=" is all name, and its data is a null string.
QString DataOf(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

} // namespace

// KorvexOptions is looked at again on each call, so the fallback is no longer used once the run's
// object exists. Fetch the reference anew for each operation instead of keeping it.
TKorvexOptions &Options()
{
    if (KorvexOptions)
        return *KorvexOptions;
    static TKorvexOptions own;
    return own;
}

void SetPexorProvider(TPexorProvider provider) { Provider() = std::move(provider); }

void LoadGeneralOptions(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    TPrefGeneral &r = prefs.General;
    r.NoMultiVex = o.NoMultiVex();
    r.StartWithNewDoc = o.StartWithNewDoc();
    // Read through StoredReopenFiles but written through SetReopenFiles; the other fields of this
    // record have a getter and a setter of their own name.
    r.ReopenFiles = o.StoredReopenFiles();
    r.AutoSave = o.AutoSave();
    r.AutoSaveTime = o.AutoSaveTime();
    r.UndoLevel = o.UndoLevel();
    r.SaveBrowserRefresh = o.SaveBrowserRefresh();
    r.BackupFiles = o.BackupFiles();
    r.DlgCurrentDir = o.DlgCurrentDir();
    r.UseCustomFileDialog = o.UseCustomFileDialog();
    r.ShowAccessibility = o.ShowAccessibility();
    r.ClipboardShortcuts = o.ClipboardShortcuts();
}

void SaveGeneralOptions(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    const TPrefGeneral &r = prefs.General;
    o.SetNoMultiVex(r.NoMultiVex);
    o.SetStartWithNewDoc(r.StartWithNewDoc);
    o.SetReopenFiles(r.ReopenFiles);
    o.SetAutoSave(r.AutoSave);
    o.SetAutoSaveTime(r.AutoSaveTime);
    o.SetUndoLevel(r.UndoLevel);
    o.SetSaveBrowserRefresh(r.SaveBrowserRefresh);
    o.SetBackupFiles(r.BackupFiles);
    o.SetDlgCurrentDir(r.DlgCurrentDir);
    o.SetUseCustomFileDialog(r.UseCustomFileDialog);
    o.SetShowAccessibility(r.ShowAccessibility);
    o.SetClipboardShortcuts(r.ClipboardShortcuts);
}

// The list goes in by reference, so GetFilters fills the one in the record directly.
void LoadFileFilters(TKVPreferences &prefs) { Options().GetFilters(prefs.FileFilter.Filters); }
void SaveFileFilters(TKVPreferences &prefs) { Options().SetFilters(prefs.FileFilter.Filters); }

void LoadEnvironmentOptions(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    TPrefEnvironment &r = prefs.Environment;
    r.SoundFX = o.SoundFX();
    r.AnimCursor = o.AnimCursor();
    r.UseBackgroundColor = o.UseBackgroundColor();
    r.BackgroundColor = o.BackgroundColor();
    r.UseBackgroundImage = o.UseBackgroundImage();
    r.BackgroundImage = o.BackgroundImage();
    r.TopResourcePanelTabs = o.TopResourcePanelTabs();
}

void SaveEnvironmentOptions(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    const TPrefEnvironment &r = prefs.Environment;
    o.SetSoundFX(r.SoundFX);
    o.SetAnimCursor(r.AnimCursor);
    o.SetUseBackgroundColor(r.UseBackgroundColor);
    o.SetBackgroundColor(r.BackgroundColor);
    o.SetUseBackgroundImage(r.UseBackgroundImage);
    o.SetBackgroundImage(r.BackgroundImage);
    o.SetTopResourcePanelTabs(r.TopResourcePanelTabs);
    // Runs after the setters, when the new AnimCursor value is already in the options object.
    LoadAnimatedCursor();
}

void LoadEditorOptions(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    TPrefEditor &r = prefs.Editor;
    r.EditDrag = o.EditDrag();
    r.ParaContainer = o.ParaContainer();
    r.EditPara = o.EditPara();
    r.EditAutoIndent = o.EditAutoIndent();
    r.EditTabsAsSpaces = o.EditTabsAsSpaces();
    r.EditWordWrap = o.EditWordWrap();
    r.EditTabSize = o.EditTabSize();
    r.EditRightMSize = o.EditRightMSize();
    r.EditRightM = o.EditRightM();
    r.EditDimWhiteSpace = o.EditDimWhiteSpace();
    r.ShowGutter = o.ShowGutter();
    r.ImageGutter = o.ImageGutter();
    r.LineGutter = o.LineGutter();
    r.LineGutterNumber = o.LineGutterNumber();
}

void SaveEditorOptions(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    const TPrefEditor &r = prefs.Editor;
    o.SetEditDrag(r.EditDrag);
    o.SetParaContainer(r.ParaContainer);
    o.SetEditPara(r.EditPara);
    o.SetEditAutoIndent(r.EditAutoIndent);
    o.SetEditTabsAsSpaces(r.EditTabsAsSpaces);
    o.SetEditWordWrap(r.EditWordWrap);
    o.SetEditTabSize(r.EditTabSize);
    o.SetEditRightMSize(r.EditRightMSize);
    o.SetEditRightM(r.EditRightM);
    o.SetEditDimWhiteSpace(r.EditDimWhiteSpace);
    o.SetShowGutter(r.ShowGutter);
    o.SetImageGutter(r.ImageGutter);
    o.SetLineGutter(r.LineGutter);
    o.SetLineGutterNumber(r.LineGutterNumber);
}

void LoadHTMLOptions(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    TPrefHTML &r = prefs.HTML;
    r.HTMLSyntax = o.HTMLSyntax();
    r.HTMLTagColor = o.HTMLTagColor();
    r.DocumentToolTips = o.DocumentToolTips();
    r.HTMLImageTips = o.HTMLImageTips();
    r.HTMLColorTips = o.HTMLColorTips();
    r.HTMLEMTag = o.HTMLEMTag();
    r.HTMLStrongTag = o.HTMLStrongTag();
}

void SaveHTMLOptions(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    const TPrefHTML &r = prefs.HTML;
    o.SetHTMLSyntax(r.HTMLSyntax);
    o.SetHTMLTagColor(r.HTMLTagColor);
    o.SetDocumentToolTips(r.DocumentToolTips);
    o.SetHTMLImageTips(r.HTMLImageTips);
    o.SetHTMLColorTips(r.HTMLColorTips);
    o.SetHTMLEMTag(r.HTMLEMTag);
    o.SetHTMLStrongTag(r.HTMLStrongTag);
}

void LoadFileTypes(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    prefs.FileTypes.DefaultDocExtension = o.DefaultDocExtension();
    prefs.FileTypes.BackupExt = o.BackupExt();
    o.GetExtensions(prefs.FileTypes.Extensions);
}

void SaveFileTypes(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    o.SetDefaultDocExtension(prefs.FileTypes.DefaultDocExtension);
    o.SetBackupExt(prefs.FileTypes.BackupExt);
    o.SetExtensions(prefs.FileTypes.Extensions);
}

void LoadCodeCompletionOptions(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    TPrefCodeCompletion &r = prefs.CodeCompletion;
    r.HTMLCloseTag = o.HTMLCloseTag();
    r.CodeCompletionOn = o.CodeCompletionOn();
    r.CodeCompletionMode = o.CodeCompletionMode();
    r.CodeCompletionDelay = o.CodeCompletionDelay();
    r.CodeCompletionTextStyle = o.CodeCompletionTextStyle();
    r.CodeCompletionHexColors = o.CodeCompletionHexColors();
    r.CodeCompletionMatchCase = o.CodeCompletionMatchCase();
}

void SaveCodeCompletionOptions(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    const TPrefCodeCompletion &r = prefs.CodeCompletion;
    o.SetHTMLCloseTag(r.HTMLCloseTag);
    o.SetCodeCompletionOn(r.CodeCompletionOn);
    o.SetCodeCompletionMode(r.CodeCompletionMode);
    o.SetCodeCompletionDelay(r.CodeCompletionDelay);
    o.SetCodeCompletionTextStyle(r.CodeCompletionTextStyle);
    o.SetCodeCompletionHexColors(r.CodeCompletionHexColors);
    o.SetCodeCompletionMatchCase(r.CodeCompletionMatchCase);
}

void LoadPexorOptions(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    // The record joins two sources: LowMemDoc and ShowPexor belong to the options object, the
    // other eight fields to the preview settings.
    const TPexorAccess pexor;
    TPrefPexor &r = prefs.Pexor;
    r.LowMemDoc = o.LowMemDoc();
    r.UseIE = pexor->UseIE();
    r.ShowPexor = o.ShowPexor();
    r.PexorRuler = pexor->PexorRuler();
    r.TagRefresh = pexor->TagRefresh();
    r.SaveRefresh = pexor->SaveRefresh();
    r.Enabled = pexor->Enabled();
    r.Interval = pexor->Interval();
    r.DisableSize = pexor->DisableSize();
    r.FileSizeLimit = pexor->FileSizeLimit();
}

void SavePexorOptions(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    // Without a running preview the setters below act on a TPexor that is destroyed on return, so
    // it is TPexor itself that has to keep the values in the settings store.
    const TPexorAccess pexor;
    const TPrefPexor &r = prefs.Pexor;
    o.SetLowMemDoc(r.LowMemDoc);
    pexor->SetUseIE(r.UseIE);
    o.SetShowPexor(r.ShowPexor);
    pexor->SetPexorRuler(r.PexorRuler);
    pexor->SetTagRefresh(r.TagRefresh);
    pexor->SetSaveRefresh(r.SaveRefresh);
    pexor->SetEnabled(r.Enabled);
    pexor->SetInterval(r.Interval);
    pexor->SetDisableSize(r.DisableSize);
    pexor->SetFileSizeLimit(r.FileSizeLimit);
}

// GenDocumentDirectory and GenGraphicsDirectory are the counterparts of SetDocumentDirectory and
// SetGraphicsDirectory in the writer. A last used folder loaded here could be written back by
// SaveDirectories in place of the configured one.
void LoadDirectories(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    TPrefDirectories &r = prefs.Directories;
    // The configured folders, not the last ones used: the plain properties read the stored values.
    r.DocumentDirectory = o.GenDocumentDirectory();
    r.TemplateDirectory = o.TemplateDirectory();
    r.GraphicsDirectory = o.GenGraphicsDirectory();
    r.PublishDirectory = o.PublishDirectory();
    r.AutoSaveDirectory = o.AutoSaveDirectory();
    r.BackupToCurrentDir = o.BackupToCurrentDir();
}

void SaveDirectories(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    const TPrefDirectories &r = prefs.Directories;
    o.SetDocumentDirectory(r.DocumentDirectory);
    o.SetTemplateDirectory(r.TemplateDirectory);
    o.SetGraphicsDirectory(r.GraphicsDirectory);
    o.SetPublishDirectory(r.PublishDirectory);
    o.SetAutoSaveDirectory(r.AutoSaveDirectory);
    o.SetBackupToCurrentDir(r.BackupToCurrentDir);
}

// Names and Paths are parallel lists: entry i of both describes one browser, so they are cleared
// and filled together. They are cleared before the key is opened, so that a key that does not open
// gives empty lists and not what the record held before.
void LoadBrowsers(TKVPreferences &prefs)
{
    prefs.Browsers.Names.clear();
    prefs.Browsers.Paths.clear();
    TKorvexReg &reg = Options().Reg();
    if (!OpenProductKey(reg, u"Options\\Browsers"_s, false))
        return;
    QStringList lines;
    ReadKeyValueList(reg, lines);
    CloseProductKey(reg);
    for (const QString &line : std::as_const(lines)) {
        prefs.Browsers.Names << NameOf(line);
        prefs.Browsers.Paths << DataOf(line);
    }
}

// The key is deleted and written anew, because writing over it would leave the values of browsers
// taken off the list: with A and B stored and only A in the record, B would stay. When the parent
// key can not be opened, the writer ends before anything is deleted.
void SaveBrowsers(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    // Fetched before the delete, because the last browser is stored below the key that is about to
    // go. It is put back at the end.
    const QString last = o.LastBrowserUsed();
    TKorvexReg &reg = o.Reg();
    if (!OpenProductKey(reg, QString(), true))
        return;
    if (reg.KeyExists(u"Options\\Browsers"_s))
        reg.DeleteKey(u"Options\\Browsers"_s);
    CloseProductKey(reg);
    if (OpenProductKey(reg, u"Options\\Browsers"_s, true)) {
        const TPrefBrowsers &r = prefs.Browsers;
        for (qsizetype i = 0; i < r.Names.size(); ++i) {
            try {
                // value(i) yields an empty path when Paths is shorter than Names, where a plain
                // index would be out of range.
                reg.WriteString(r.Names[i], r.Paths.value(i));
            } catch (const std::exception &) {
                // One browser that can not be written leaves the others in the list.
            }
        }
        CloseProductKey(reg);
    }
    // None used yet: none is written (the key is missing or holds no value).
    if (!last.isEmpty() && last != KeyNotExist())
        o.SetLastBrowserUsed(last);
}

// The loaded record holds lexicon base names, while SaveDictionaries looks its entries up as
// language names. The dictionaries page stands between the two forms.
void LoadDictionaries(TKVPreferences &prefs) { prefs.Dictionaries.Lexicons = kv::spell::InstalledLexicons(); }

// Builds one comma separated list from two halves: the .tlx files of the languages, then their
// .clx files and two fixed files. The prefixes aa and bb give
// "aa.tlx,bb.tlx,aa1.clx,bb1.clx,autocorr.tlx,condcorr.tlx". Without a language only the two fixed
// files remain.
void SaveDictionaries(TKVPreferences &prefs)
{
    QString second;
    QString first;
    QStringList written;
    for (const QString &entry : std::as_const(prefs.Dictionaries.Lexicons)) {
        const kv::spell::TLexiconLanguage *language = kv::spell::LanguageByName(entry);
        // Passes over an entry that is not the name of a known language, and over a language met
        // before, so that no language's files are listed twice.
        if (!language || written.contains(language->Name))
            continue;
        written << language->Name;
        // Each part brings its own comma, so the halves join without a separator. The fixed names
        // close the list and carry none at the end.
        first += language->Prefix + u".tlx,"_s;
        second += language->Prefix + u"1.clx,"_s;
    }
    second += u"autocorr.tlx,condcorr.tlx"_s;
    // Compared as whole text, so the same languages in another order count as a change and are
    // written.
    if (first + second != kv::spell::ReadLexiconList())
        kv::spell::WriteLexiconList(first + second, ProgramFolder() + u"Spell"_s);
}

void LoadPublishingOptions(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    TPrefPublishing &r = prefs.Publishing;
    r.PublishToDir = o.PublishToDir();
    r.PublishSlash = o.PublishSlash();
    r.PublishExtChar = o.PublishExtChar();
    r.PublishCR = o.PublishCR();
    r.PublishTagCase = o.PublishTagCase();
    r.PublishFileFormat = o.PublishFileFormat();
}

void SavePublishingOptions(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    const TPrefPublishing &r = prefs.Publishing;
    o.SetPublishToDir(r.PublishToDir);
    o.SetPublishSlash(r.PublishSlash);
    o.SetPublishExtChar(r.PublishExtChar);
    o.SetPublishCR(r.PublishCR);
    o.SetPublishTagCase(r.PublishTagCase);
    o.SetPublishFileFormat(r.PublishFileFormat);
}

// The record keeps whole "replace=with" lines; the AutoReplace page splits and joins them.
void LoadReplacements(TKVPreferences &prefs) { Options().GetPublishReplacements(prefs.AutoReplace.Replacements); }
void SaveReplacements(TKVPreferences &prefs) { Options().SetPublishReplacements(prefs.AutoReplace.Replacements); }

// Splits each "local=server" line into two parallel lists, in which one index is one mapping. A
// line without "=" keeps its place and gets an empty server path.
void LoadServers(TKVPreferences &prefs)
{
    const TKorvexOptions &o = Options();
    QStringList lines;
    o.GetServerPaths(lines);
    prefs.Servers.LocalDirs.clear();
    prefs.Servers.ServerPaths.clear();
    for (const QString &line : std::as_const(lines)) {
        prefs.Servers.LocalDirs << NameOf(line);
        prefs.Servers.ServerPaths << DataOf(line);
    }
    prefs.Servers.UseServers = o.UseServers();
}

// Joins the lines as LoadServers takes them apart. The servers page hands over its blank grid rows
// too: two mappings arrive as six rows, and two lines are written.
void SaveServers(TKVPreferences &prefs)
{
    TKorvexOptions &o = Options();
    QStringList lines;
    // A row without a local folder maps nothing: it is not written as an empty value.
    for (qsizetype i = 0; i < prefs.Servers.LocalDirs.size(); ++i)
        if (!prefs.Servers.LocalDirs[i].isEmpty())
            lines << prefs.Servers.LocalDirs[i] + u'=' + prefs.Servers.ServerPaths.value(i);
    o.SetServerPaths(lines);
    o.SetUseServers(prefs.Servers.UseServers);
}

} // namespace kv::preferences
