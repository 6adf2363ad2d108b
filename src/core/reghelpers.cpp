#include "core/reghelpers.h"

#include "core/ascii.h"
#include "core/korvexreg.h"
#include "core/fileutils.h"
#include "core/strutils.h"
#include "platform/exception.h"
#include "platform/filewrites.h"
#include "platform/programfolder.h"


using namespace Qt::Literals::StringLiterals;

namespace {


bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// --- where a registry object stands -------------------------------------------------------------

// The key that was current when a helper began. Key paths given to the helpers are resolved from
// it, as TRegistry::OpenKey would resolve them, however the helper moves the current key meanwhile.
struct KeyPlace {
    bool hadKey = false;
    QString path; // from the root, without a leading "\"

    explicit KeyPlace(const TRegistry &reg) : hadKey(reg.HasCurrentKey()), path(reg.CurrentPath()) {}

    QString resolve(const QString &keyPath) const
    {
        if (keyPath.startsWith(u'\\'))
            return keyPath;
        if (!hadKey || path.isEmpty())
            return u'\\' + keyPath;
        return u'\\' + path + u'\\' + keyPath;
    }

    bool open(TRegistry &reg, const QString &keyPath, bool create) const
    {
        reg.CloseKey();
        return reg.OpenKey(resolve(keyPath), create);
    }

    // Puts the remembered key back; a key that is gone by now leaves no key current.
    void restore(TRegistry &reg) const
    {
        reg.CloseKey();
        if (hadKey)
            reg.OpenKey(u'\\' + path, false);
    }
};

// Restores the remembered key when the helper ends, by return or by exception.
class KeyRestorer {
public:
    explicit KeyRestorer(TRegistry &reg) : m_reg(reg), m_place(reg) {}
    ~KeyRestorer()
    {
        try {
            m_place.restore(m_reg);
        } catch (...) { // a destructor must not throw; the store has logged its failure
        }
    }
    KeyRestorer(const KeyRestorer &) = delete;
    KeyRestorer &operator=(const KeyRestorer &) = delete;

    const KeyPlace &place() const { return m_place; }

private:
    TRegistry &m_reg;
    KeyPlace m_place;
};

QString subkeyPath(const QString &keyPath, const QString &name)
{
    if (keyPath.isEmpty() || keyPath.endsWith(u'\\'))
        return keyPath + name;
    return keyPath + u'\\' + name;
}

bool listKeys(TRegistry &reg, const KeyPlace &place, const QString &keyPath, QStringList &list)
{
    if (!place.open(reg, keyPath, false))
        return false;
    list.append(keyPath);
    QStringList names;
    reg.GetKeyNames(names);
    for (const QString &name : std::as_const(names))
        listKeys(reg, place, subkeyPath(keyPath, name), list);
    return !names.isEmpty();
}

// A value line "name=text" reads back as the same value only when neither part breaks the line,
// the name holds no "=" (the first "=" ends the name) and the line is not taken for a key line.
bool valueFitsTextFormat(const QString &name, const QString &text)
{
    return !hasLineBreak(name) && !hasLineBreak(text) && !name.contains(u'=') && !name.startsWith(u'[');
}

// The file's lines, as a text file reader sees them: CR LF or LF ends a line, and a final line
// break adds no empty line. Empty when the file is missing or empty.
QStringList readTextFileLines(const QString &fileName)
{
    QString text;
    if (!LoadFileToString(fileName, text))
        return {};
    text.replace(u"\r\n"_s, u"\n"_s);
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    if (text.endsWith(u'\n'))
        lines.removeLast();
    return lines;
}

} // namespace

// --- the markers key ----------------------------------------------------------------------------

QString MarkersKeyPath()
{
    return u"Software\\Tolvane\\Markers"_s;
}

QString ReadRegString(const QString &keyPath, const QString &name)
{
    TRegistry reg;
    if (!reg.OpenKey(keyPath, false))
        return {};
    const auto value = reg.ReadValue(name);
    return value ? RegValueAsText(*value) : QString();
}

void WriteRegString(const QString &keyPath, const QString &name, const QString &text)
{
    TRegistry reg;
    if (!reg.OpenKey(keyPath, true))
        return;
    try {
        if (!reg.ValueExists(name) && !name.isEmpty())
            reg.CreateKey(name);
        reg.WriteString(name, text);
    } catch (const Exception &) { // these helpers report nothing
    }
}

void CreateRegSubkey(const QString &keyPath, const QString &subkey)
{
    TRegistry reg;
    if (subkey.isEmpty() || !reg.OpenKey(keyPath, true))
        return;
    if (!reg.ValueExists(subkey))
        reg.CreateKey(subkey);
}

void DeleteRegSubkey(const QString &keyPath, const QString &subkey)
{
    TRegistry reg;
    if (subkey.isEmpty() || !reg.OpenKey(keyPath, false))
        return;
    if (reg.KeyExists(subkey))
        reg.DeleteKey(subkey);
}

bool RegSubkeyExists(const QString &keyPath, const QString &subkey)
{
    TRegistry reg;
    return !subkey.isEmpty() && reg.OpenKey(keyPath, true) && reg.KeyExists(subkey);
}

bool IsGeckoAvailable()
{
    return false;
}

// --- INI-form registry objects ------------------------------------------------------------------

bool ReadRegIniBool(TRegIniFile &reg, const QString &section, const QString &name, const QString &def)
{
    return TextToBool(reg.ReadString(section, name, def));
}

// --- key trees and text files -------------------------------------------------------------------

bool ListRegistryKeys(TRegistry &reg, const QString &keyPath, QStringList &list)
{
    KeyRestorer restorer(reg);
    return listKeys(reg, restorer.place(), keyPath, list);
}

bool ExportRegistryText(TRegistry &reg, const QString &keyPath, const QString &fileName)
{
    KeyRestorer restorer(reg);
    QStringList keys;
    listKeys(reg, restorer.place(), keyPath, keys);
    if (keys.isEmpty())
        return false;

    QString text;
    QStringList names;
    for (const QString &key : std::as_const(keys)) {
        // A key line with a line break in it would split into lines that read back as other keys.
        if (hasLineBreak(key) || !restorer.place().open(reg, key, false))
            continue;
        text += u'[' + key + u"]\r\n"_s;
        reg.GetValueNames(names);
        for (const QString &name : std::as_const(names)) {
            const auto value = reg.ReadValue(name);
            if (!value)
                continue;
            const QString data = RegValueAsText(*value);
            if (valueFitsTextFormat(name, data))
                text += name + u'=' + data + u"\r\n"_s;
        }
        text += u"\r\n"_s;
    }
    return kv::writeFileAtomically(fileName, text.toUtf8());
}

bool ImportRegistryText(TRegistry &reg, const QString &keyPath, const QString &fileName, bool keepExisting)
{
    const QStringList lines = readTextFileLines(fileName);
    if (lines.isEmpty())
        return false;

    KeyRestorer restorer(reg);
    const KeyPlace &place = restorer.place();
    if (!keepExisting && !keyPath.isEmpty()) {
        reg.CloseKey();
        reg.DeleteKey(place.resolve(keyPath));
    }

    // A section path that begins with "\" is taken from the registry root, so a file can write
    // anywhere in the store. Only the program's own export files are imported.
    QString section;
    bool sectionOpen = false;
    for (const QString &line : lines) {
        if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            sectionOpen = !section.isEmpty() && place.open(reg, section, true);
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || section.isEmpty() || !sectionOpen)
            continue;
        reg.WriteString(line.left(equals), line.mid(equals + 1));
    }
    return true;
}

// --- font lists ---------------------------------------------------------------------------------

namespace {
const QString &fontsKey()
{
    static const QString key = u"Config\\Fonts"_s;
    return key;
}

QString storedFontList(TKorvexReg &reg, const QString &name)
{
    const auto value = reg.ReadValue(name);
    return value ? RegValueAsText(*value) : QString();
}
} // namespace

void LoadFontListNames(QStringList &list)
{
    TKorvexReg reg;
    if (!OpenProductKey(reg, fontsKey(), true))
        return;
    reg.GetValueNames(list);
}

QString LoadFontList(const QString &name)
{
    TKorvexReg reg;
    if (!OpenProductKey(reg, fontsKey(), true))
        return {};
    return storedFontList(reg, name);
}

void SaveFontList(const QString &name, const QString &fontList)
{
    TKorvexReg reg;
    if (OpenProductKey(reg, fontsKey(), true))
        reg.WriteString(name, fontList);
}

int FindFontListIndex(const QStringList &names, const QString &fontList)
{
    const QString wanted = fontList.startsWith(u'_') ? fontList.mid(1) : fontList;
    TKorvexReg reg;
    if (!OpenProductKey(reg, fontsKey(), true))
        return -1;
    // The last name whose list matches wins.
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        if (kv::ascii::equalsIgnoringCase(storedFontList(reg, names.at(i)), wanted))
            return static_cast<int>(i);
    }
    return -1;
}
