#pragma once
// The settings store: a hierarchical store with the registry's shape, kept in one SQLite file.
//
// Two hives (HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE) hold keys named by backslash paths. Key and
// value names compare case-insensitively (full Unicode case folding) and keep the case they were
// created with. Values are typed (text, expandable text, 32-bit number, binary, multi-text).
// Subkeys and values enumerate in the order they were created; overwriting a value keeps its place.
//
// Several program copies may use one store file at once: every write is one SQLite transaction
// (WAL journal), and every read sees what any copy committed before it. Nothing is cached that
// another copy could change without the store noticing (the key-id cache is dropped whenever the
// database's data version moves).
//
// Thread-safe; the program uses it from the interface thread only.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace kv {

enum class RegRoot { CurrentUser = 1, LocalMachine = 2 };

// The value kinds, numbered as the registry numbers them.
enum class RegKind : int { None = 0, String = 1, ExpandString = 2, Binary = 3, Integer = 4, MultiString = 7 };

struct RegValue {
    RegKind kind = RegKind::None;
    QString text;        // String, ExpandString
    quint32 number = 0;  // Integer
    QByteArray bytes;    // Binary
    QStringList lines;   // MultiString

    static RegValue fromString(const QString &s, RegKind k = RegKind::String) { RegValue v; v.kind = k; v.text = s; return v; }
    static RegValue fromInteger(quint32 n) { RegValue v; v.kind = RegKind::Integer; v.number = n; return v; }
    static RegValue fromBinary(const QByteArray &b) { RegValue v; v.kind = RegKind::Binary; v.bytes = b; return v; }
    static RegValue fromLines(const QStringList &l) { RegValue v; v.kind = RegKind::MultiString; v.lines = l; return v; }
    bool isText() const { return kind == RegKind::String || kind == RegKind::ExpandString; }
    bool operator==(const RegValue &) const = default;
};

class RegistryStore {
public:
    using KeyId = qint64;

    enum class Access { ReadWrite, ReadOnly };

    // Opens (creating when missing) the store file. Raises Exception when it can not be opened.
    // ReadOnly opens an existing file without ever writing to it; every change is refused.
    explicit RegistryStore(const QString &fileName, Access access = Access::ReadWrite);
    ~RegistryStore();
    RegistryStore(const RegistryStore &) = delete;
    RegistryStore &operator=(const RegistryStore &) = delete;

    // The store of this process, opened on first use at kv::settingsStorePath(). Nothing that file
    // holds is lost or hidden:
    //   - a damaged file (SQLite's check fails) is never written: it is renamed aside, and a new file
    //     starts with every key and value that can still be read from it;
    //   - a file that can not be written (read-only, or in a read-only folder) is read, and changes
    //     are refused;
    //   - only when there is no file to read does the program run on a store in memory.
    // What happened is kept for the user as a notice (takeNotice).
    static std::shared_ptr<RegistryStore> instance();
    // The notice about the process's store that the user has not been shown yet, once: empty when
    // the store opened as it should.
    static QString takeNotice();
    // Drops the process's store; the next instance() opens the file named by the environment then
    // (tests that set KORVEX_HOME call this).
    static void resetInstance();
    // Tests: observer called with the path of every key lookup (findKey, createKey) of any store;
    // an empty function removes it.
    static void setLookupObserver(std::function<void(const QString &path)> observer);

    // Groups the lookups of one access (an open of a key path and its fallbacks): the database's
    // data version is checked once for the whole group instead of once per lookup, and a lookup that
    // found nothing is not repeated. Nests; not for accesses that span a wait.
    class Batch {
    public:
        explicit Batch(RegistryStore &store);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        RegistryStore &m_store;
    };

    // Makes the changes made while it lives one transaction: they reach the file together when it
    // ends, or not at all when the program stops before (a list that is deleted and written again is
    // never seen half-written, by this copy after a crash or by another copy). Nests: only the
    // outermost one commits. Other copies wait to write until it ends: not for changes that span a
    // wait for the user.
    class Transaction {
    public:
        explicit Transaction(RegistryStore &store);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;

    private:
        RegistryStore &m_store;
        bool m_began = false;
    };

    QString fileName() const { return m_fileName; }
    bool isPersistent() const { return m_persistent; }
    bool isReadOnly() const { return m_readOnly; }

    // Copies every key and value that can be read from another store file (a damaged one: rows
    // past a damaged page are read from the other end). Returns the number of values copied: 0 when
    // nothing of it can be read.
    int importFrom(const QString &fileName);

    static KeyId rootId(RegRoot root) { return static_cast<KeyId>(root); }

    // Keys, by a backslash path relative to the key `from`. Empty path components are ignored, so
    // "a\b\" and "a\b" name the same key.
    std::optional<KeyId> findKey(KeyId from, const QString &path);
    std::optional<KeyId> createKey(KeyId from, const QString &path);
    bool keyExists(KeyId key);
    // Deletes the subkey path below `from` with everything under it. False when it does not exist.
    bool deleteKey(KeyId from, const QString &path);
    QStringList keyNames(KeyId key);
    bool hasSubKeys(KeyId key);

    // Values of one key.
    std::optional<RegValue> readValue(KeyId key, const QString &name);
    bool valueExists(KeyId key, const QString &name);
    bool writeValue(KeyId key, const QString &name, const RegValue &value); // false: key gone, or refused
    bool deleteValue(KeyId key, const QString &name);
    QStringList valueNames(KeyId key);

private:
    struct Statement;
    sqlite3_stmt *prepare(const char *sql);
    bool exec(const char *sql);
    void checkDataVersion();
    std::optional<KeyId> childKey(KeyId parent, const QString &name, bool create, bool *failed);
    void forgetCache();
    void closeAll();

    QString m_fileName;
    bool m_persistent = true;
    bool m_readOnly = false;
    sqlite3 *m_db = nullptr;
    QMutex m_mutex;
    qint64 m_dataVersion = -1;
    QHash<QPair<KeyId, QString>, KeyId> m_children; // (parent, folded name) -> key
    QSet<QPair<KeyId, QString>> m_missing;          // lookups that found nothing, within a batch
    int m_batchDepth = 0;
    bool m_batchValidated = false;
    int m_transactionDepth = 0;

    sqlite3_stmt *m_stDataVersion = nullptr;
    sqlite3_stmt *m_stFindChild = nullptr;
    sqlite3_stmt *m_stInsertKey = nullptr;
    sqlite3_stmt *m_stKeyExists = nullptr;
    sqlite3_stmt *m_stDeleteKey = nullptr;
    sqlite3_stmt *m_stKeyNames = nullptr;
    sqlite3_stmt *m_stHasSubKeys = nullptr;
    sqlite3_stmt *m_stReadValue = nullptr;
    sqlite3_stmt *m_stValueExists = nullptr;
    sqlite3_stmt *m_stWriteValue = nullptr;
    sqlite3_stmt *m_stDeleteValue = nullptr;
    sqlite3_stmt *m_stValueNames = nullptr;
    sqlite3_stmt *m_stBegin = nullptr;
    sqlite3_stmt *m_stCommit = nullptr;
    sqlite3_stmt *m_stRollback = nullptr;
};

} // namespace kv
