#pragma once
// The registry wrapper: a registry object with a root key, at most one current key and its path,
// over the settings store. Paths use backslashes; a path that begins with "\" is taken from the
// root key, any other path from the current key (or from the root when no key is current).

#include "platform/registrystore.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

using HKEY = kv::RegRoot;
inline constexpr HKEY HKEY_CURRENT_USER = kv::RegRoot::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = kv::RegRoot::LocalMachine;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdMultiString };

class TRegistry {
public:
    TRegistry();
    explicit TRegistry(std::shared_ptr<kv::RegistryStore> store);
    virtual ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    HKEY RootKey() const { return m_root; }
    void SetRootKey(HKEY root);             // closes the current key
    bool LazyWrite() const { return m_lazyWrite; }
    void SetLazyWrite(bool lazy) { m_lazyWrite = lazy; }
    QString CurrentPath() const { return m_currentPath; }
    bool HasCurrentKey() const { return m_currentKey.has_value(); }
    std::optional<kv::RegistryStore::KeyId> CurrentKey() const { return m_currentKey; }
    kv::RegistryStore &Store() const { return *m_store; }

    // Makes the key current, creating it (with every missing key on its path) when canCreate is set.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    // Creates the key without changing the current key; true when it exists afterwards.
    bool CreateKey(const QString &key);
    // Deletes the key with everything below it.
    bool DeleteKey(const QString &key);
    bool KeyExists(const QString &key);
    bool HasSubKeys();
    void GetKeyNames(QStringList &names);

    // Values of the current key.
    bool ValueExists(const QString &name);
    bool DeleteValue(const QString &name);
    void GetValueNames(QStringList &names);
    TRegDataType GetDataType(const QString &name);
    int GetDataSize(const QString &name); // bytes as the registry counts them; -1 when missing
    // A missing value reads as the empty text; a value of another kind raises ERegistryException.
    QString ReadString(const QString &name);
    // A missing value or a value of another kind raises ERegistryException.
    qint32 ReadInteger(const QString &name);
    bool ReadBool(const QString &name);
    QByteArray ReadBinaryData(const QString &name);
    QStringList ReadMultiString(const QString &name);
    std::optional<kv::RegValue> ReadValue(const QString &name);
    // Writes raise ERegistryException when no key is current or the store refuses the value.
    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, qint32 value);
    void WriteBool(const QString &name, bool value);
    void WriteBinaryData(const QString &name, const QByteArray &value);
    void WriteMultiString(const QString &name, const QStringList &value);
    void WriteValue(const QString &name, const kv::RegValue &value);

    static QString SetDataFailedText(const QString &name);
    static QString GetDataFailedText(const QString &name);

private:
    // The key that a path starts from, and the path with its leading "\" removed.
    kv::RegistryStore::KeyId baseKey(QString &path, bool *relative) const;
    [[noreturn]] void readError(const QString &name) const;

    std::shared_ptr<kv::RegistryStore> m_store;
    HKEY m_root = HKEY_CURRENT_USER;
    std::optional<kv::RegistryStore::KeyId> m_currentKey;
    QString m_currentPath;
    bool m_lazyWrite = true;
};

// The registry in its INI form: a key (named when the object is made, below HKEY_CURRENT_USER,
// created when missing) whose subkeys are sections and whose values are idents. Numbers and
// Booleans are written as text.
class TRegIniFile : public TRegistry {
public:
    explicit TRegIniFile(const QString &fileName);
    TRegIniFile(const QString &fileName, std::shared_ptr<kv::RegistryStore> store);
    QString FileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &ident, const QString &def);
    qint32 ReadInteger(const QString &section, const QString &ident, qint32 def);
    bool ReadBool(const QString &section, const QString &ident, bool def);
    void WriteString(const QString &section, const QString &ident, const QString &value);
    void WriteInteger(const QString &section, const QString &ident, qint32 value);
    void WriteBool(const QString &section, const QString &ident, bool value);
    void ReadSection(const QString &section, QStringList &idents);
    void ReadSections(QStringList &sections);
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &ident);
    bool ValueExists(const QString &section, const QString &ident);

    using TRegistry::ReadString;
    using TRegistry::ReadInteger;
    using TRegistry::ReadBool;
    using TRegistry::WriteString;
    using TRegistry::WriteInteger;
    using TRegistry::WriteBool;
    using TRegistry::DeleteKey;
    using TRegistry::ValueExists;

private:
    // Runs fn with the section's key current and puts the object's own key back afterwards.
    template <typename Fn>
    auto inSection(const QString &section, bool create, Fn fn) -> decltype(fn(true));

    QString m_fileName;
};
