/*
 * Turns registry-style paths and typed values into calls on the settings store, keeping one
 * current key and its path as the state between calls. Key operations resolve their path through
 * baseKey, while value operations work on the current key alone, so a key must be open before a
 * value can be written. Typed reads start from ReadValue and typed writes end in WriteValue, which
 * turns a failure into an exception. The INI form opens its own key when it is made, and inSection
 * moves the current key to a section for one operation and then back.
 */
#include "platform/registry.h"

#include "platform/exception.h"

namespace {
using kv::RegKind;
using kv::RegValue;
using KeyId = kv::RegistryStore::KeyId;

// Cuts at the first zero character, so "ab\0cd" reads as "ab"; a text without one comes back
// whole.
QString textUpToZero(const QString &text)
{
    const qsizetype zero = text.indexOf(QChar(u'\0'));
    return zero < 0 ? text : text.left(zero);
}
} // namespace

TRegistry::TRegistry() : TRegistry(kv::RegistryStore::instance()) {}

TRegistry::TRegistry(std::shared_ptr<kv::RegistryStore> store) : m_store(std::move(store)) {}

TRegistry::~TRegistry() = default;

QString TRegistry::SetDataFailedText(const QString &name)
{
    return QStringLiteral("Failed to set data for '%1'").arg(name);
}

QString TRegistry::GetDataFailedText(const QString &name)
{
    return QStringLiteral("Failed to get data for '%1'").arg(name);
}

// Does not return, so the typed readers may use the value after calling it without a second check.
void TRegistry::readError(const QString &name) const
{
    throw ERegistryException(GetDataFailedText(name));
}

void TRegistry::SetRootKey(HKEY root)
{
    // The current key was found below the old root; left open, relative paths would still start
    // from it.
    CloseKey();
    m_root = root;
}

// Only the first backslash is removed: "\A\B" becomes "A\B" and starts at the root even when a key
// is current. "A" without a current key also starts at the root, but relative stays true.
KeyId TRegistry::baseKey(QString &path, bool *relative) const
{
    *relative = !path.startsWith(QLatin1Char('\\'));
    if (!*relative)
        path.remove(0, 1);
    if (*relative && m_currentKey)
        return *m_currentKey;
    return kv::RegistryStore::rootId(m_root);
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    QString path = key;
    bool relative = true;
    const KeyId base = baseKey(path, &relative);
    // An empty path is only looked up, even with canCreate set, since it names no key to create.
    const auto opened = canCreate && !path.isEmpty() ? m_store->createKey(base, path) : m_store->findKey(base, path);
    // A failed open leaves the previous key and path current.
    if (!opened)
        return false;
    // This must run before m_currentKey is replaced, because it tests the old key. With "A"
    // current, opening "B\C" gives the path "A\B\C".
    if (m_currentKey && relative)
        path = m_currentPath + QLatin1Char('\\') + path;
    m_currentKey = opened;
    m_currentPath = path;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &key)
{
    return OpenKey(key, false);
}

void TRegistry::CloseKey()
{
    m_currentKey.reset();
    m_currentPath.clear();
}

bool TRegistry::CreateKey(const QString &key)
{
    QString path = key;
    bool relative = true;
    const KeyId base = baseKey(path, &relative);
    return m_store->createKey(base, path).has_value();
}

bool TRegistry::DeleteKey(const QString &key)
{
    QString path = key;
    bool relative = true;
    const KeyId base = baseKey(path, &relative);
    return m_store->deleteKey(base, path);
}

bool TRegistry::KeyExists(const QString &key)
{
    QString path = key;
    bool relative = true;
    const KeyId base = baseKey(path, &relative);
    return m_store->findKey(base, path).has_value();
}

bool TRegistry::HasSubKeys()
{
    return m_currentKey && m_store->hasSubKeys(*m_currentKey);
}

void TRegistry::GetKeyNames(QStringList &names)
{
    names.clear();
    if (m_currentKey)
        names = m_store->keyNames(*m_currentKey);
}

bool TRegistry::ValueExists(const QString &name)
{
    return m_currentKey && m_store->valueExists(*m_currentKey, name);
}

bool TRegistry::DeleteValue(const QString &name)
{
    return m_currentKey && m_store->deleteValue(*m_currentKey, name);
}

void TRegistry::GetValueNames(QStringList &names)
{
    names.clear();
    if (m_currentKey)
        names = m_store->valueNames(*m_currentKey);
}

std::optional<RegValue> TRegistry::ReadValue(const QString &name)
{
    if (!m_currentKey)
        return std::nullopt;
    return m_store->readValue(*m_currentKey, name);
}

// A missing value, no current key and a value of kind None all answer rdUnknown.
TRegDataType TRegistry::GetDataType(const QString &name)
{
    const auto v = ReadValue(name);
    if (!v)
        return rdUnknown;
    switch (v->kind) {
    case RegKind::String: return rdString;
    case RegKind::ExpandString: return rdExpandString;
    case RegKind::Integer: return rdInteger;
    case RegKind::Binary: return rdBinary;
    case RegKind::MultiString: return rdMultiString;
    case RegKind::None: break;
    }
    return rdUnknown;
}

int TRegistry::GetDataSize(const QString &name)
{
    const auto v = ReadValue(name);
    if (!v)
        return -1;
    switch (v->kind) {
    case RegKind::String:
    // Counted in UTF-8 bytes plus one for the closing zero, so "é" counts as 3.
    case RegKind::ExpandString: return static_cast<int>(v->text.toUtf8().size() + 1);
    case RegKind::Integer: return 4;
    case RegKind::Binary: return static_cast<int>(v->bytes.size());
    case RegKind::MultiString: {
        // Starts at 1 for the zero that ends the list, and each line adds its own: "ab" and "c"
        // give 1 + 3 + 2 = 6, an empty list 1.
        int size = 1;
        for (const QString &line : v->lines)
            size += static_cast<int>(line.toUtf8().size() + 1);
        return size;
    }
    case RegKind::None: break;
    }
    return -1;
}

QString TRegistry::ReadString(const QString &name)
{
    const auto v = ReadValue(name);
    if (!v)
        return {};
    if (!v->isText())
        readError(name);
    return textUpToZero(v->text);
}

qint32 TRegistry::ReadInteger(const QString &name)
{
    const auto v = ReadValue(name);
    if (!v || v->kind != RegKind::Integer)
        readError(name);
    // WriteInteger hands numbers over as unsigned, so -1 goes in as 4294967295; this cast brings
    // the sign back.
    return static_cast<qint32>(v->number);
}

bool TRegistry::ReadBool(const QString &name)
{
    return ReadInteger(name) != 0;
}

QByteArray TRegistry::ReadBinaryData(const QString &name)
{
    const auto v = ReadValue(name);
    if (!v || v->kind != RegKind::Binary)
        readError(name);
    return v->bytes;
}

QStringList TRegistry::ReadMultiString(const QString &name)
{
    const auto v = ReadValue(name);
    if (!v || v->kind != RegKind::MultiString)
        readError(name);
    return v->lines;
}

void TRegistry::WriteValue(const QString &name, const RegValue &value)
{
    // Without a current key the store is not asked at all.
    if (!m_currentKey || !m_store->writeValue(*m_currentKey, name, value))
        throw ERegistryException(SetDataFailedText(name));
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    WriteValue(name, RegValue::fromString(value));
}

void TRegistry::WriteExpandString(const QString &name, const QString &value)
{
    WriteValue(name, RegValue::fromString(value, RegKind::ExpandString));
}

void TRegistry::WriteInteger(const QString &name, qint32 value)
{
    WriteValue(name, RegValue::fromInteger(static_cast<quint32>(value)));
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    WriteValue(name, RegValue::fromBinary(value));
}

void TRegistry::WriteMultiString(const QString &name, const QStringList &value)
{
    WriteValue(name, RegValue::fromLines(value));
}

// --- TRegIniFile ------------------------------------------------------------------------------

TRegIniFile::TRegIniFile(const QString &fileName) : TRegIniFile(fileName, kv::RegistryStore::instance()) {}

TRegIniFile::TRegIniFile(const QString &fileName, std::shared_ptr<kv::RegistryStore> store)
    : TRegistry(std::move(store)), m_fileName(fileName)
{
    // No key is current yet, so the name is taken from the root with or without a leading
    // backslash. The result is not checked: after a failure no key is current, so section reads
    // give their defaults and section writes raise.
    OpenKey(fileName, true);
}

template <typename Fn>
auto TRegIniFile::inSection(const QString &section, bool create, Fn fn) -> decltype(fn(true))
{
    const auto ownKey = CurrentKey();
    const QString ownPath = CurrentPath();
    bool opened = false;
    // Without an own key the section is not tried: its relative path would start at the root, and
    // a write would create it there. An empty section means the own key itself.
    if (ownKey) {
        opened = section.isEmpty() || OpenKey(section, create);
    }
    // Done in a destructor so that the own key also comes back when fn throws, as a failed write
    // does.
    struct Restore {
        TRegIniFile *self;
        QString path;
        bool had;
        ~Restore()
        {
            self->CloseKey();
            // The leading backslash makes the saved path start at the root. Nothing is created
            // here, so if the own key has gone meanwhile, no key is current afterwards.
            if (had)
                self->OpenKey(QLatin1Char('\\') + path, false);
        }
    } restore{this, ownPath, ownKey.has_value()};
    return fn(opened);
}

QString TRegIniFile::ReadString(const QString &section, const QString &ident, const QString &def)
{
    return inSection(section, false, [&](bool opened) {
        if (!opened || !TRegistry::ValueExists(ident))
            return def;
        const auto v = ReadValue(ident);
        if (v && v->isText())
            return textUpToZero(v->text);
        // A value stored as a number is given as signed decimal text, so both stored forms can be
        // read.
        if (v && v->kind == RegKind::Integer)
            return QString::number(static_cast<qint32>(v->number));
        return def;
    });
}

qint32 TRegIniFile::ReadInteger(const QString &section, const QString &ident, qint32 def)
{
    return inSection(section, false, [&](bool opened) {
        const auto v = opened ? ReadValue(ident) : std::nullopt;
        if (!v)
            return def;
        if (v->kind == RegKind::Integer)
            return static_cast<qint32>(v->number);
        if (v->isText()) {
            bool ok = false;
            const int n = v->text.trimmed().toInt(&ok);
            // The whole trimmed text must be a decimal number that fits an int: " 42 " gives 42,
            // while "12x" gives def.
            return ok ? n : def;
        }
        return def;
    });
}

// Goes through the number, so "2" is true, while the text "true" does not parse and gives def.
bool TRegIniFile::ReadBool(const QString &section, const QString &ident, bool def)
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TRegIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    inSection(section, true, [&](bool opened) {
        if (!opened)
            throw ERegistryException(SetDataFailedText(ident));
        TRegistry::WriteString(ident, value);
        return true;
    });
}

// Stored as text, unlike the inherited form without a section, which stores an Integer; the
// section's ReadInteger accepts both.
void TRegIniFile::WriteInteger(const QString &section, const QString &ident, qint32 value)
{
    WriteString(section, ident, QString::number(value));
}

void TRegIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// A missing section leaves the list empty and is not created by asking.
void TRegIniFile::ReadSection(const QString &section, QStringList &idents)
{
    idents.clear();
    inSection(section, false, [&](bool opened) {
        if (opened)
            GetValueNames(idents);
        return true;
    });
}

// Lists the subkeys of whichever key is current, which is the object's own key unless a caller has
// opened another.
void TRegIniFile::ReadSections(QStringList &sections)
{
    GetKeyNames(sections);
}

void TRegIniFile::EraseSection(const QString &section)
{
    // An empty path would resolve to the current key itself instead of a section below it.
    if (!section.isEmpty())
        TRegistry::DeleteKey(section);
}

// Removes one value, not a key; a missing section or ident passes silently.
void TRegIniFile::DeleteKey(const QString &section, const QString &ident)
{
    inSection(section, false, [&](bool opened) {
        if (opened)
            DeleteValue(ident);
        return true;
    });
}

bool TRegIniFile::ValueExists(const QString &section, const QString &ident)
{
    return inSection(section, false, [&](bool opened) { return opened && TRegistry::ValueExists(ident); });
}
