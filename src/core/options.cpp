/*
 * Keeps the application's settings in a registry-like store and serves them through typed getters
 * and setters, many of them generated from rows of a table. An access picks the store object with
 * Reg(), moves it to a key with OpenProductKey, then reads or writes one value, so every read
 * comes with an answer for a key that does not open. That store object is shared and remembers its
 * open key, so a nested getter moves it, and code must reopen its own key afterwards. Document
 * extensions and dialog filters are instead loaded into memory at construction and written back
 * whole when replaced.
 */
#include "core/options.h"
#include "core/strutils.h"

#include "platform/exception.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

TKorvexOptions *KorvexOptions = nullptr;

// The published object wins over the caller's own one, which is made at the first call that finds
// none published and is then kept for later calls. The reference lives only as long as the object
// behind it, so ask again rather than store it: a later call may answer with a different object.
const TKorvexOptions &CurrentOptions(std::unique_ptr<TKorvexOptions> &own)
{
    if (KorvexOptions)
        return *KorvexOptions;
    if (!own)
        own = std::make_unique<TKorvexOptions>();
    return *own;
}

namespace {

// A local static is built at first use, so the query can be set from other start-up code whatever
// the initialisation order. One query serves all options objects in the process.
std::function<std::optional<QString>()> &openWebSiteFolderQuery()
{
    static std::function<std::optional<QString>()> query;
    return query;
}

bool sameTextIgnoringCase(const QString &a, QLatin1StringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// An empty folder gives the bare name, so no "/" is put in front that would turn a relative name
// into one at the root. Only "/" counts as a closing separator.
QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

// The nine lines of the default template of a new normal document.
QByteArray defaultTemplateText()
{
    return QByteArrayLiteral("<HTML>\r\n"
                             "<HEAD>\r\n"
                             "<TITLE> Type_Document_Title_Here </TITLE>\r\n"
                             "<META NAME=\"generator\" CONTENT=\"Tolvane Software Korvex Professional 6\">\r\n"
                             "</HEAD>\r\n"
                             "<BODY>\r\n"
                             "\r\n"
                             "</BODY>\r\n"
                             "</HTML>");
}

// Writes the default template to path, making its folder first. Failures are not reported: the
// caller then finds no file there and goes on.
void writeDefaultTemplate(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    kv::writeFileAtomically(path, defaultTemplateText());
}

// A number stored as text, as the platform's text-to-integer conversion reads it: decimal with an
// optional sign, or hexadecimal after "$" or "0x".
std::optional<quint32> numberFromText(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    qint64 n = 0;
    if (t.startsWith(u'$'))
        n = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(u"0x"_s, Qt::CaseInsensitive))
        n = t.mid(2).toLongLong(&ok, 16);
    else
        n = t.toLongLong(&ok, 10);
    // The range spans both signed and unsigned 32-bit numbers, and a negative one wraps in the
    // cast: "-1" gives 4294967295, "$FF" gives 255, and "5000000000" gives nothing.
    if (!ok || n < INT32_MIN || n > UINT32_MAX)
        return std::nullopt;
    return static_cast<quint32>(n);
}

// The file's extension as the image tests see it: lower case, one leading "." dropped, from the
// last "." after the last folder separator; empty when there is none.
QString imageTestExtension(const QString &fileName)
{
    QString name = fileName.toLower();
    if (name.startsWith(u'.'))
        name.remove(0, 1);
    // The result keeps its dot: "Pics/A.GIF" gives ".gif". In "v1.2/readme" the last dot stands
    // before the last separator, so it belongs to the folder and the result is empty. A bare
    // ".gif" has already lost its only dot above and is empty too.
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype sep = std::max({name.lastIndexOf(u'\\'), name.lastIndexOf(u':'), name.lastIndexOf(u'/')});
    if (dot < 0 || dot < sep)
        return {};
    return name.mid(dot);
}

// The words are searched for inside the extension, not compared with the whole of it, so ".jpg2"
// passes for "jpg". The search is case-sensitive over lowered text, so the words must be given in
// lower case.
bool extensionContainsAny(const QString &fileName, std::initializer_list<const char *> words)
{
    if (fileName.isEmpty())
        return false;
    const QString ext = imageTestExtension(fileName);
    if (ext.isEmpty())
        return false;
    for (const char *w : words) {
        if (ext.contains(QLatin1StringView(w)))
            return true;
    }
    return false;
}

// Finds the first line whose part before "=" equals name, case ignored; a line without "=" counts
// as a name in full. Gives -1 when there is none, so check before using the result as an index.
qsizetype indexOfName(const QStringList &lines, const QString &name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype eq = lines[i].indexOf(u'=');
        const QStringView lineName = eq < 0 ? QStringView(lines[i]) : QStringView(lines[i]).left(eq);
        if (lineName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// A filter line is "name=masks".
QString textAfterEquals(const QString &line)
{
    return TextAfterSep(line, u"="_s, false);
}

QString textBeforeEquals(const QString &line)
{
    return TextBefore(line, u"="_s);
}

} // namespace

// --- construction ------------------------------------------------------------------------------

TKorvexOptions::TKorvexOptions(QObject *owner) : QObject(owner)
{
    m_reopenAllowed = true;
    // Each list has its own try block, so a store that fails on the extensions still gets its
    // filters read, and neither failure escapes the constructor.
    try {
        LoadExtensions();
    } catch (const std::exception &e) {
        qWarning("Cannot read the document extensions: %s", e.what());
    }
    try {
        LoadFilters();
    } catch (const std::exception &e) {
        qWarning("Cannot read the file filters: %s", e.what());
    }
}

TKorvexOptions::~TKorvexOptions()
{
    // Another options object may be the published one, so the global is cleared only when it
    // points here. CurrentOptions then falls back to the caller's own object instead of following
    // a dangling pointer.
    if (KorvexOptions == this)
        KorvexOptions = nullptr;
}

// Uses the program-wide store object when there is one, else a private one made at first need. The
// choice is repeated at each call, so a shared object that appears later takes over. Const getters
// rely on this too, although opening a key changes the state of the object returned.
TKorvexReg &TKorvexOptions::Reg() const
{
    if (KorvexReg)
        return *KorvexReg;
    if (!m_ownReg)
        m_ownReg = std::make_unique<TKorvexReg>();
    return *m_ownReg;
}

void TKorvexOptions::SetOpenWebSiteFolderQuery(std::function<std::optional<QString>()> query)
{
    openWebSiteFolderQuery() = std::move(query);
}

// --- reading rules -----------------------------------------------------------------------------

bool TKorvexOptions::ReadBool(const QString &key, const QString &value, bool def, bool openFailure) const
{
    TKorvexReg &reg = Reg();
    // There are two separate fallbacks: openFailure answers for a key that does not open, while
    // def goes to the value read inside an open key. A table row may give them different values.
    if (!OpenProductKey(reg, key, false))
        return openFailure;
    return ReadSettingBool(reg, value, def);
}

qint32 TKorvexOptions::ReadInt(const QString &key, const QString &value, qint32 def, qint32 openFailure) const
{
    TKorvexReg &reg = Reg();
    if (!OpenProductKey(reg, key, false))
        return openFailure;
    return ReadSettingInteger(reg, value, def);
}

// Reads a text and applies the row's rule for unset values. 'D' replaces an empty text or the
// KeyNotExist() text by def. 'K' replaces the words "default" and "keynotexist" in any case, but
// returns an empty text as it is. 'F' answers "ANY" both for a missing key and for "keynotexist",
// and ignores def and openFailure. Any other rule returns the text untouched, so its callers may
// see the KeyNotExist() text.
QString TKorvexOptions::ReadText(char rule, const QString &key, const QString &value, const QString &def,
                                 const QString &openFailure) const
{
    TKorvexReg &reg = Reg();
    if (!OpenProductKey(reg, key, false))
        return rule == 'F' ? u"ANY"_s : openFailure;
    const QString text = ReadSettingString(reg, value);
    switch (rule) {
    case 'D': // TD: fallback compares the sentinel exactly
        return text.isEmpty() || text == KeyNotExist() ? def : text;
    case 'K': // TK
        return sameTextIgnoringCase(text, "default"_L1) || sameTextIgnoringCase(text, "keynotexist"_L1) ? def : text;
    case 'F': // TF
        return sameTextIgnoringCase(text, "keynotexist"_L1) ? u"ANY"_s : text;
    default: // T
        return text;
    }
}

// For numbers that the store holds as text. An unset value, a text that is no number and a number
// beyond 32 bits all give def, and so does a key that does not open. The generated setter writes
// plain unsigned decimal, which numberFromText reads back unchanged.
quint32 TKorvexOptions::ReadNumText(const QString &key, const QString &value, quint32 def) const
{
    TKorvexReg &reg = Reg();
    if (!OpenProductKey(reg, key, false))
        return def;
    const QString text = ReadSettingString(reg, value);
    if (text.isEmpty() || sameTextIgnoringCase(text, "keynotexist"_L1) || sameTextIgnoringCase(text, "default"_L1))
        return def;
    return numberFromText(text).value_or(def);
}

// The last argument of OpenProductKey lets the key be created, which the reading methods above do
// not ask for. If the key still does not open, the value is dropped without a report; an exception
// from the write itself goes on to the caller.
void TKorvexOptions::WriteBool(const QString &key, const QString &value, bool v)
{
    TKorvexReg &reg = Reg();
    if (OpenProductKey(reg, key, true))
        reg.WriteBool(value, v);
}

void TKorvexOptions::WriteInt(const QString &key, const QString &value, qint32 v)
{
    TKorvexReg &reg = Reg();
    if (OpenProductKey(reg, key, true))
        reg.WriteInteger(value, v);
}

void TKorvexOptions::WriteText(const QString &key, const QString &value, const QString &v)
{
    TKorvexReg &reg = Reg();
    if (OpenProductKey(reg, key, true))
        reg.WriteString(value, v);
}

// --- the table of published settings -------------------------------------------------------------

#define KV_RULE_T 'T'
#define KV_RULE_TD 'D'
#define KV_RULE_TK 'K'
#define KV_RULE_TF 'F'

// Each row expands to a getter and a setter, unless its flag says that one of them is written by
// hand below.
#define KV_GET_BOOL_0(Name, Key, Value, Default, OpenFail) \
    bool TKorvexOptions::Name() const { return ReadBool(Key, Value, Default, OpenFail); }
// The flag of a table row is pasted onto the macro name. With kvCustomGet the getter expands to
// nothing, leaving room for the hand-written one, while the setter alias below still generates its
// half. A new flag needs both a GET and a SET macro for each kind of row that uses it.
#define KV_GET_BOOL_kvCustomGet(Name, Key, Value, Default, OpenFail)
#define KV_GET_BOOL_kvCustomSet KV_GET_BOOL_0
#define KV_SET_BOOL_0(Name, Key, Value) \
    void TKorvexOptions::Set##Name(bool value) { WriteBool(Key, Value, value); }
#define KV_SET_BOOL_kvCustomGet KV_SET_BOOL_0
#define KV_SET_BOOL_kvCustomSet(Name, Key, Value)

#define KV_GET_TEXT_0(Name, Rule, Key, Value, Default, OpenFail) \
    QString TKorvexOptions::Name() const { return ReadText(KV_RULE_##Rule, Key, Value, Default, OpenFail); }
#define KV_GET_TEXT_kvCustomGet(Name, Rule, Key, Value, Default, OpenFail)
#define KV_GET_TEXT_kvCustomSet KV_GET_TEXT_0
#define KV_GET_TEXT_kvReadOnly KV_GET_TEXT_0
#define KV_SET_TEXT_0(Name, Key, Value) \
    void TKorvexOptions::Set##Name(const QString &value) { WriteText(Key, Value, value); }
#define KV_SET_TEXT_kvCustomGet KV_SET_TEXT_0
#define KV_SET_TEXT_kvCustomSet(Name, Key, Value)
#define KV_SET_TEXT_kvReadOnly(Name, Key, Value)

// These four row macros must be defined before the table is included, since each row expands on
// the spot into member definitions of TKorvexOptions. The class must declare each generated name
// with the same signature.
#define KV_BOOL(Name, Key, Value, Default, OpenFail, Flags) \
    KV_GET_BOOL_##Flags(Name, Key, Value, Default, OpenFail) KV_SET_BOOL_##Flags(Name, Key, Value)
// Integer rows generate both getter and setter whatever their flag says, so writing one of them by
// hand as well would define it twice. The same holds for KV_NUMTEXT.
#define KV_INT(Name, Key, Value, Default, OpenFail, Flags) \
    qint32 TKorvexOptions::Name() const { return ReadInt(Key, Value, Default, OpenFail); } \
    void TKorvexOptions::Set##Name(qint32 value) { WriteInt(Key, Value, value); }
#define KV_TEXT(Name, Rule, Key, Value, Default, OpenFail, Flags) \
    KV_GET_TEXT_##Flags(Name, Rule, Key, Value, Default, OpenFail) KV_SET_TEXT_##Flags(Name, Key, Value)
#define KV_NUMTEXT(Name, Key, Value, Default, Flags) \
    quint32 TKorvexOptions::Name() const { return ReadNumText(Key, Value, Default); } \
    void TKorvexOptions::Set##Name(quint32 value) { WriteText(Key, Value, QString::number(value)); }

#include "core/optionstable.inc"

#undef KV_BOOL
#undef KV_INT
#undef KV_TEXT
#undef KV_NUMTEXT

// --- the hand-written rows -------------------------------------------------------------------------

bool TKorvexOptions::ReopenFiles() const
{
    // The stored wish counts only while this object allows reopening; the flag in memory can veto
    // it without changing what is stored. StoredReopenFiles gives the stored wish alone.
    return m_reopenAllowed && StoredReopenFiles();
}

bool TKorvexOptions::StoredReopenFiles() const
{
    return ReadBool(u"Options\\General"_s, u"ReOpenFiles"_s, true, true);
}

bool TKorvexOptions::NavShowEndTags() const
{
    // The end-tags button once shared "ViewAsTags" with the view button; a store written then has
    // no value of its own for it, and the shared one is what the button last showed.
    const QString key = u"Config\\Resource\\Navigation"_s;
    TKorvexReg &reg = Reg();
    // The key must be open before ValueExists can look in it. If it does not open, control falls
    // to the last line, whose ReadBool then answers true for the failed open.
    if (OpenProductKey(reg, key, false) && !reg.ValueExists(u"ShowEndTags"_s))
        return ReadBool(key, u"ViewAsTags"_s, true, true);
    return ReadBool(key, u"ShowEndTags"_s, true, true);
}

bool TKorvexOptions::ToolbarTips() const
{
    // A constant answer: no stored value can switch it off.
    return true;
}

QString TKorvexOptions::ViewFontName() const
{
    TKorvexReg &reg = Reg();
    if (!OpenProductKey(reg, u"Options\\Appearance"_s, false))
        return u"Arial"_s;
    const auto value = reg.ReadValue(u"Font Size"_s);
    const QString name = value && value->isText() ? RegValueAsText(*value) : QString();
    return name.isEmpty() ? u"Arial"_s : name;
}

void TKorvexOptions::SetKorvexLoaded(bool value)
{
    try {
        WriteBool(u"Config\\Main"_s, u"Loaded"_s, value);
    } catch (const std::exception &) {
        // The start-up flag is advisory: a refused write must not stop the start-up.
    }
}

// An empty path, or one that is not an existing folder, leaves the earlier stored folder in place,
// so the "last used" settings are not overwritten by a folder that is already gone. The three
// setters below differ only in the value name they pass.
void TKorvexOptions::WriteExistingFolder(const QString &value, const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    WriteText(u"Options\\Directories"_s, value, folder);
}

void TKorvexOptions::SetLastHTMLDir(const QString &value)
{
    WriteExistingFolder(u"LastDocumentDir"_s, value);
}

void TKorvexOptions::SetLastGraphicsDir(const QString &value)
{
    WriteExistingFolder(u"LastGraphicsDir"_s, value);
}

void TKorvexOptions::SetLastMMDir(const QString &value)
{
    WriteExistingFolder(u"LastMMDir"_s, value);
}

QString TKorvexOptions::DocumentDirectory() const
{
    // The folder name is appended directly, so ProgramFolder() has to end in a separator.
    // Documents follow an open web site (the last argument), while graphics below do not.
    return DirectoryFollowingCurrent(u"DocumentDir"_s, true, ProgramFolder() + u"HTMLFiles"_s, true);
}

QString TKorvexOptions::GraphicsDirectory() const
{
    return DirectoryFollowingCurrent(u"GraphicsDir"_s, false, ProgramFolder() + u"HTMLFiles/Graphics"_s, false);
}

// Picks a default folder in a fixed order. With UseCurrentDir on, it is the last used folder, and
// neither the stored folder nor the web site is asked. Otherwise it is the stored folder, replaced
// by the web site's folder if the query returns one. Whatever was picked, an empty or unset result
// ends as def; a web site answering with an empty folder therefore gives def, not the stored
// folder.
QString TKorvexOptions::DirectoryFollowingCurrent(const QString &storedValue, bool documents,
                                                  const QString &def, bool withWebSite) const
{
    TKorvexReg &reg = Reg();
    const bool useCurrent = OpenProductKey(reg, u"Options\\General"_s, false)
        && ReadSettingBool(reg, u"UseCurrentDir"_s, false);
    QString result;
    if (useCurrent) {
        // These getters move the shared store object to another key, which does no harm here
        // because this branch reads nothing more from the key opened above.
        result = documents ? LastHTMLDir() : LastGraphicsDir();
    } else {
        if (OpenProductKey(reg, u"Options\\Directories"_s, false))
            result = ReadSettingString(reg, storedValue);
        // The query is tested before it is called because calling an empty std::function throws.
        // An answer without a value means no replacement, and the stored folder stands.
        if (withWebSite && openWebSiteFolderQuery()) {
            if (const auto folder = openWebSiteFolderQuery()())
                result = *folder;
        }
    }
    if (result.isEmpty() || result == KeyNotExist())
        result = def;
    return result;
}

// Finds the template and repairs what is missing on the way, so this const getter may create
// folders and files and change a stored setting. It tries the stored path, or Normal.tpl in the
// template folder when none is stored, and then Template/Normal.tpl under the program folder. The
// last path is returned even if its file could not be written, so a caller must still cope with a
// missing file.
QString TKorvexOptions::NormalTemplate() const
{
    TKorvexReg &reg = Reg();
    QString path;
    if (OpenProductKey(reg, u"Options\\General"_s, false))
        path = ReadSettingString(reg, u"NormalTemplate"_s);
    // Fetched only after NormalTemplate has been read, because this getter moves the shared store
    // object away from the key opened above.
    const QString templateDir = TemplateDirectory();
    if (path.isEmpty() || path == KeyNotExist())
        path = joinPath(templateDir, u"Normal.tpl"_s);
    // A folder of that name is no template: only a file counts as present.
    if (!QFileInfo(templateDir).isDir()) {
        // Reached only when the template folder was missing. A stored path to an existing file
        // elsewhere is kept; otherwise a fresh Normal.tpl in the new folder takes its place. If
        // the folder already exists but the file does not, nothing is made here and the fallback
        // below takes over.
        if (QDir().mkpath(templateDir) && !QFileInfo(path).isFile()) {
            const QString made = joinPath(templateDir, u"Normal.tpl"_s);
            writeDefaultTemplate(made);
            path = made;
        }
    }
    if (QFileInfo(path).isFile())
        return path;
    const QString fallback = ProgramFolder() + u"Template/Normal.tpl"_s;
    if (!QFileInfo(fallback).isFile())
        writeDefaultTemplate(fallback);
    try {
        // The template folder setting now points to the program's own folder, so the next call
        // with no stored NormalTemplate finds the file at its first try. The cast is needed
        // because the setter is not const.
        const_cast<TKorvexOptions *>(this)->SetTemplateDirectory(ProgramFolder() + u"Template"_s);
    } catch (const std::exception &) {
        // The repaired path is still the answer; the store may take the folder next time.
    }
    return fallback;
}

// --- document extensions and file types ------------------------------------------------------------

QStringList TKorvexOptions::DefaultExtensions()
{
    return {u"htm"_s, u"html"_s, u"shtm"_s, u"shtml"_s, u"txt"_s, u"cgi"_s,
            u"tpl"_s, u"css"_s, u"java"_s, u"js"_s, u"vbs"_s, u"asp"_s};
}

QStringList TKorvexOptions::DefaultFilters()
{
    return {u"HTML Files=*.htm,*.html"_s,
            u"Graphics=*.gif,*.jpg"_s,
            u"All Graphics Files=*.jpg,*.gif,*.png,*.tif,*.tga,*.bmp,*.pcx,*.pcd"_s,
            u"JS Files=*.jss,*.js"_s,
            u"VBS Files=*.vbs"_s,
            u"CSS Files=*.css"_s,
            u"ASP Files=*.asp"_s,
            u"All Files=*.*"_s};
}

void TKorvexOptions::LoadExtensions()
{
    TKorvexReg &reg = Reg();
    m_extensions.clear();
    // The defaults are written at most once: a store that takes them but does not list them back
    // leaves the object with the defaults in memory.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The value names themselves are the extensions, and their data is left empty. A key that
        // opens is taken as it stands, even with no names in it; only a key that does not open
        // leads to the defaults.
        if (OpenProductKey(reg, u"Options\\Extensions"_s, false)) {
            reg.GetValueNames(m_extensions);
            return;
        }
        if (attempt > 0 || !OpenProductKey(reg, u"Options\\Extensions"_s, true))
            break;
        bool raised = false;
        try {
            for (const QString &ext : DefaultExtensions())
                reg.WriteString(ext, QString());
        } catch (const std::exception &) {
            raised = true;
        }
        // Runs after the loop above because SetFileType moves the store object to the FileTypes
        // key; called inside that loop, it would send the remaining extensions there. It also runs
        // when an extension could not be written, since the kinds are stored separately.
        WriteDefaultFileTypes();
        if (raised)
            break;
    }
    m_extensions = DefaultExtensions();
}

void TKorvexOptions::SaveExtensions()
{
    // The old key is deleted before the new one is written, or extensions taken off the list would
    // stay in the store. A store failure ends the save silently, and the list in memory remains in
    // force for this run.
    try {
        TKorvexReg &reg = Reg();
        if (OpenProductKey(reg, QString(), false))
            reg.DeleteKey(u"Options\\Extensions"_s);
        // An empty list leaves no key behind, so that the next start writes the defaults again.
        if (m_extensions.isEmpty())
            return;
        if (OpenProductKey(reg, u"Options\\Extensions"_s, true)) {
            for (const QString &ext : std::as_const(m_extensions))
                reg.WriteString(ext, QString());
        }
    } catch (const std::exception &) {
    }
}

void TKorvexOptions::GetExtensions(QStringList &list) const
{
    list.clear();
    list.append(m_extensions);
}

void TKorvexOptions::SetExtensions(const QStringList &list)
{
    m_extensions = list;
    SaveExtensions();
}

bool TKorvexOptions::IsDocumentExtension(const QString &extension) const
{
    // A file without an extension counts as a document.
    if (extension.isEmpty())
        return true;
    // Either side may carry the leading dot it was typed with.
    const auto bare = [](const QString &e) { return e.startsWith(u'.') ? QStringView(e).mid(1) : QStringView(e); };
    // Compares without case and without one leading dot on either side, so ".HTM" matches "htm".
    // The views point into the strings compared, which outlive each comparison, so nothing is
    // copied.
    for (const QString &known : m_extensions) {
        if (bare(known).compare(bare(extension), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TKorvexOptions::IsWebImageFile(const QString &fileName)
{
    return extensionContainsAny(fileName, {"gif", "png", "jpg", "jpeg"});
}

bool TKorvexOptions::IsImageFile(const QString &fileName)
{
    return extensionContainsAny(fileName, {"gif", "png", "tif", "tga", "bmp", "pcx", "pcd", "jpg", "jpeg"});
}

// Gives 0 for an unknown extension as well as for a key that does not open. The extension is used
// as the value name just as given, and the defaults are stored without a dot, so "htm" finds its
// kind where ".htm" names another value.
qint32 TKorvexOptions::GetFileType(const QString &extension) const
{
    TKorvexReg &reg = Reg();
    if (!OpenProductKey(reg, u"Options\\FileTypes"_s, false))
        return 0;
    return ReadSettingInteger(reg, extension, 0);
}

void TKorvexOptions::SetFileType(const QString &extension, qint32 kind)
{
    TKorvexReg &reg = Reg();
    if (OpenProductKey(reg, u"Options\\FileTypes"_s, true))
        reg.WriteInteger(extension, kind);
}

// Called when the extension list has to be created, and writes over kinds already stored for these
// names. The names match DefaultExtensions(), so an extension added there needs a row here, or
// GetFileType answers 0 for it. Each write has its own try block, so one refusal does not cost the
// others.
void TKorvexOptions::WriteDefaultFileTypes()
{
    static const std::pair<const char16_t *, int> kinds[] = {
        {u"htm", 1}, {u"html", 1}, {u"shtm", 1}, {u"shtml", 1}, {u"txt", 6}, {u"cgi", 6},
        {u"tpl", 1}, {u"css", 2}, {u"java", 3}, {u"js", 3}, {u"vbs", 4}, {u"asp", 5}};
    for (const auto &[ext, kind] : kinds) {
        try {
            SetFileType(QString::fromUtf16(ext), kind);
        } catch (const std::exception &) {
        }
    }
}

// --- file-dialog filters --------------------------------------------------------------------------

void TKorvexOptions::LoadFilters()
{
    // Two passes at most: the first may find nothing usable and write the defaults, the second
    // reads them back. If that fails too, the defaults are used from memory.
    TKorvexReg &reg = Reg();
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool anyRead = false;
        if (OpenProductKey(reg, u"Options\\Filters"_s, false)) {
            m_filters.clear();
            QStringList names;
            reg.GetValueNames(names);
            for (const QString &name : std::as_const(names)) {
                const auto value = reg.ReadValue(name);
                if (!value || !value->isText())
                    continue; // not a filter this program wrote; leave it out
                // Set before the emptiness test, so a key holding only empty texts counts as read
                // and gives an empty list. The defaults come in only when the key holds no text
                // value at all, unlike the extensions, where an existing empty key is accepted.
                anyRead = true;
                const qsizetype at = indexOfName(m_filters, name);
                if (value->text.isEmpty()) {
                    if (at >= 0)
                        m_filters.removeAt(at);
                } else if (at >= 0) {
                    m_filters[at] = name + u'=' + value->text;
                } else {
                    m_filters.append(name + u'=' + value->text);
                }
            }
        }
        if (anyRead)
            return;
        if (attempt > 0 || !OpenProductKey(reg, u"Options\\Filters"_s, true))
            break;
        try {
            for (const QString &line : DefaultFilters())
                reg.WriteString(textBeforeEquals(line), textAfterEquals(line));
        } catch (const std::exception &) {
            break;
        }
    }
    m_filters = DefaultFilters();
}

void TKorvexOptions::SaveFilters()
{
    try {
        TKorvexReg &reg = Reg();
        if (OpenProductKey(reg, QString(), false))
            reg.DeleteKey(u"Options\\Filters"_s);
        if (OpenProductKey(reg, u"Options\\Filters"_s, true)) {
            for (const QString &line : std::as_const(m_filters)) {
                const QString name = textBeforeEquals(line);
                // When names repeat, the masks of the first line win: with "A=*.x" and "a=*.y"
                // both writes store "*.x". Writing each line's own masks would let the last one
                // win if the store treats both names as one value.
                const qsizetype first = indexOfName(m_filters, name);
                reg.WriteString(name, textAfterEquals(m_filters[first]));
            }
        }
    } catch (const std::exception &) {
    }
}

void TKorvexOptions::GetFilters(QStringList &list) const
{
    list = m_filters;
}

void TKorvexOptions::SetFilters(const QStringList &list)
{
    m_filters = list;
    // The listener is called last, so GetFilters already gives it the new list. It is called even
    // when the save failed, because SaveFilters swallows store errors.
    SaveFilters();
    if (OnFiltersChanged)
        OnFiltersChanged(this);
}

// The index is zero-based and follows the order of GetFilterCaptions, so a position in that list
// can be passed straight in. Out of range gives "*.*". Commas become semicolons: "HTML
// Files=*.htm,*.html" gives "*.htm;*.html".
QString TKorvexOptions::GetFilterMask(int index) const
{
    if (index < 0 || index >= m_filters.size())
        return u"*.*"_s;
    return textAfterEquals(m_filters[index]).replace(u',', u';');
}

void TKorvexOptions::GetFilterCaptions(QStringList &list) const
{
    list.clear();
    for (const QString &line : m_filters)
        list.append(FormatFilterCaption(textBeforeEquals(line), textAfterEquals(line)));
}

QString FormatFilterCaption(const QString &name, const QString &masks)
{
    // "HTML Files" with "*.htm,*.html" gives "HTML Files (*.htm;*.html)". The masks are copied
    // first because replace changes the string it is called on.
    return name + u" ("_s + QString(masks).replace(u',', u';') + u')';
}

// --- other list-valued settings ------------------------------------------------------------------

int TKorvexOptions::ReadKeyValueListOf(const QString &key, const QString &subkey, QStringList &list) const
{
    list.clear();
    TKorvexReg &reg = Reg();
    // The subkey is opened relative to the product key just opened, so the order of the two calls
    // matters. If either fails, the list stays empty and the result is 0.
    if (OpenProductKey(reg, key, false) && reg.OpenKey(subkey, false))
        ReadKeyValueList(reg, list);
    return static_cast<int>(list.size());
}

void TKorvexOptions::RewriteKeyValueList(const QString &key, const QString &subkey, const QStringList &list)
{
    TKorvexReg &reg = Reg();
    if (!OpenProductKey(reg, key, true))
        return;
    // Deleting the subkey first removes entries that are no longer in the list; an empty list
    // therefore leaves an empty subkey. Nothing is caught here, so a store exception reaches the
    // caller, possibly with only part of the list written.
    reg.DeleteKey(subkey);
    if (!reg.OpenKey(subkey, true))
        return;
    for (const QString &line : list) {
        // Splits at the first "=" only: "a=b=c" is stored as name "a" with data "b=c". A line
        // without "=" serves as both name and data.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            reg.WriteString(line, line);
        else
            reg.WriteString(line.left(eq), line.mid(eq + 1));
    }
}

int TKorvexOptions::GetPublishReplacements(QStringList &list) const
{
    return ReadKeyValueListOf(u"Options\\Publish"_s, u"Replacements"_s, list);
}

void TKorvexOptions::SetPublishReplacements(const QStringList &list)
{
    RewriteKeyValueList(u"Options\\Publish"_s, u"Replacements"_s, list);
}

int TKorvexOptions::GetServerPaths(QStringList &list) const
{
    return ReadKeyValueListOf(u"Options\\Servers"_s, u"Path"_s, list);
}

void TKorvexOptions::SetServerPaths(const QStringList &list)
{
    RewriteKeyValueList(u"Options\\Servers"_s, u"Path"_s, list);
}

void TKorvexOptions::GetFontListNames(QStringList &list) const
{
    list.clear();
    TKorvexReg &reg = Reg();
    if (!OpenProductKey(reg, u"Config\\Fonts"_s, true))
        return;
    reg.GetValueNames(list);
}

QString TKorvexOptions::GetFontList(const QString &name) const
{
    TKorvexReg &reg = Reg();
    if (!OpenProductKey(reg, u"Config\\Fonts"_s, true))
        return {};
    // A name that is not stored gives an empty text, the same answer as for a key that does not
    // open.
    const auto value = reg.ReadValue(name);
    return value ? RegValueAsText(*value) : QString();
}

void TKorvexOptions::SetFontList(const QString &name, const QString &text)
{
    TKorvexReg &reg = Reg();
    if (OpenProductKey(reg, u"Config\\Fonts"_s, true))
        reg.WriteString(name, text);
}

void TKorvexOptions::DeleteFontList(const QString &name)
{
    TKorvexReg &reg = Reg();
    // Opened without creating it: if there is no key, there is nothing to delete.
    if (OpenProductKey(reg, u"Config\\Fonts"_s, false))
        reg.DeleteValue(name);
}

// --- toolbar layout ------------------------------------------------------------------------------

QString TKorvexOptions::ToolbarKey(qint32 toolbar)
{
    return u"Config\\Toolbars\\Toolbar"_s + QString::number(toolbar);
}

// Buttons live in subkeys of their toolbar: toolbar 3, button 2 gives
// "Config\Toolbars\Toolbar3\Button2".
QString TKorvexOptions::ToolbarButtonKey(qint32 toolbar, qint32 button)
{
    return ToolbarKey(toolbar) + u"\\Button"_s + QString::number(button);
}

// openFailure covers only a key that does not open. Inside an open key the result of
// ReadSettingString is passed on as it is, without the replacement of unset values that ReadText
// makes.
QString TKorvexOptions::ToolbarText(const QString &key, const QString &value, const QString &openFailure) const
{
    TKorvexReg &reg = Reg();
    if (!OpenProductKey(reg, key, false))
        return openFailure;
    return ReadSettingString(reg, value);
}

void TKorvexOptions::WriteToolbarText(const QString &key, const QString &value, const QString &text)
{
    TKorvexReg &reg = Reg();
    if (OpenProductKey(reg, key, true))
        reg.WriteString(value, text);
}

qint32 TKorvexOptions::GetToolbarTotalButtons(qint32 toolbar) const
{
    return ReadInt(ToolbarKey(toolbar), u"TotalButtons"_s, 0, 0);
}

void TKorvexOptions::SetToolbarTotalButtons(qint32 toolbar, qint32 value)
{
    WriteInt(ToolbarKey(toolbar), u"TotalButtons"_s, value);
}

QString TKorvexOptions::GetToolbarCaption(qint32 toolbar) const
{
    const QString caption = ToolbarText(ToolbarKey(toolbar), u"Caption"_s, QString());
    // Only the part before the first space is returned, while the setter stores the whole text:
    // after setting "Main Bar" the getter gives "Main".
    const qsizetype blank = caption.indexOf(u' ');
    return blank < 0 ? caption : caption.left(blank);
}

void TKorvexOptions::SetToolbarCaption(qint32 toolbar, const QString &value)
{
    WriteToolbarText(ToolbarKey(toolbar), u"Caption"_s, value);
}

// Value must be a string literal: it is joined with the empty literals around it, so that the u
// prefix and the _s suffix apply to the whole name.
#define KV_TOOLBAR_TEXT(Name, Value, OpenFailure)                                                   \
    QString TKorvexOptions::GetToolbar##Name(qint32 toolbar) const                                   \
    {                                                                                                \
        return ToolbarText(ToolbarKey(toolbar), u"" Value ""_s, OpenFailure);                        \
    }                                                                                                \
    void TKorvexOptions::SetToolbar##Name(qint32 toolbar, const QString &value)                      \
    {                                                                                                \
        WriteToolbarText(ToolbarKey(toolbar), u"" Value ""_s, value);                                \
    }
// Positions are kept as text, so their fallbacks for a key that does not open are texts too, such
// as "-1", and callers do the conversion.
KV_TOOLBAR_TEXT(Visible, "Visible", QString())
KV_TOOLBAR_TEXT(DockedTo, "DockedTo", u"nil"_s)
KV_TOOLBAR_TEXT(DockPos, "DockPos", u"-1"_s)
KV_TOOLBAR_TEXT(DockRow, "DockRow", u"0"_s)
KV_TOOLBAR_TEXT(FloatBottom, "FloatBottom", u"0"_s)
KV_TOOLBAR_TEXT(FloatLeft, "FloatLeft", u"0"_s)
KV_TOOLBAR_TEXT(FloatRight, "FloatRight", u"0"_s)
KV_TOOLBAR_TEXT(FloatRightX, "FloatRightX", u"0"_s)
KV_TOOLBAR_TEXT(FloatTop, "FloatTop", u"0"_s)
#undef KV_TOOLBAR_TEXT

void TKorvexOptions::SetToolbarTabToolbarIndex(qint32 toolbar, qint32 value)
{
    WriteInt(ToolbarKey(toolbar), u"TabToolbarIndex"_s, value);
}

QString TKorvexOptions::GetToolbarButtonCaption(qint32 toolbar, qint32 button) const
{
    return ToolbarText(ToolbarButtonKey(toolbar, button), u"Caption"_s, QString());
}

void TKorvexOptions::SetToolbarButtonCaption(qint32 toolbar, qint32 button, const QString &value)
{
    WriteToolbarText(ToolbarButtonKey(toolbar, button), u"Caption"_s, value);
}

QString TKorvexOptions::GetToolbarButtonType(qint32 toolbar, qint32 button) const
{
    return ToolbarText(ToolbarButtonKey(toolbar, button), u"Type"_s, QString());
}

void TKorvexOptions::SetToolbarButtonType(qint32 toolbar, qint32 button, const QString &value)
{
    WriteToolbarText(ToolbarButtonKey(toolbar, button), u"Type"_s, value);
}
