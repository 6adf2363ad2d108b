/*
 * Keeps a tree of named keys with typed values in an SQLite database and matches names by their
 * case-folded form. The store of the process is opened on first use, after a check of its file;
 * when the file is damaged or can not be written, a rebuilt, read-only or in-memory store takes
 * its place and a notice is left to be collected. Paths are walked one part at a time through a
 * cache of key ids, which is dropped when the keys may have changed behind it. The statements are
 * prepared once by the constructor and shared, so methods use them under the mutex and reset them
 * afterwards.
 */
#include "platform/registrystore.h"

#include "platform/exception.h"
#include "platform/programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QDateTime>
#include <QUrl>
#include <QVariant>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

namespace kv {
namespace {

// Written to the file's user_version each time the store is opened for writing.
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 15000;

// Runs at each writable open, so its statements must do nothing on a file that already has them.
// UNIQUE(parent, fold) keeps two siblings from differing only in case, and the cascades take
// subkeys and values along with a deleted key. The data column has no type, so integers, text and
// blobs stay as they were bound. The root keys have the fixed ids 1 and 2, which the callers'
// rootId() has to agree with.
const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id     INTEGER PRIMARY KEY,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name   TEXT NOT NULL,
    fold   TEXT NOT NULL,
    UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
    id     INTEGER PRIMARY KEY,
    key    INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name   TEXT NOT NULL,
    fold   TEXT NOT NULL,
    kind   INTEGER NOT NULL,
    data,
    UNIQUE(key, fold));
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES
    (1, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),
    (2, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');
CREATE VIEW IF NOT EXISTS key_paths(id, path) AS
    WITH RECURSIVE p(id, path) AS (
        SELECT id, name FROM keys WHERE parent IS NULL
        UNION ALL
        SELECT k.id, p.path || '\' || k.name FROM keys k JOIN p ON k.parent = p.id)
    SELECT id, path FROM p;
CREATE VIEW IF NOT EXISTS registry(path, name, kind, data) AS
    SELECT key_paths.path, vals.name, vals.kind, vals.data
    FROM vals JOIN key_paths ON key_paths.id = vals.key ORDER BY vals.key, vals.id;
)sql";

QStringList splitPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString columnText(sqlite3_stmt *st, int col)
{
    // The text is asked for before its size, because this call may convert the column to UTF-16
    // and the size must be that of the converted form. Six bytes make three code units; a NULL
    // column gives a null string.
    const auto *p = static_cast<const char16_t *>(sqlite3_column_text16(st, col));
    const int bytes = sqlite3_column_bytes16(st, col);
    return p ? QString::fromUtf16(p, bytes / 2) : QString();
}

void bindText(sqlite3_stmt *st, int index, const QString &text)
{
    // The length is in bytes, two for each code unit. SQLITE_TRANSIENT makes SQLite take a copy,
    // so the text may be a temporary such as the result of toCaseFolded().
    sqlite3_bind_text16(st, index, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
}

// Resets a statement when the scope ends, so that no read transaction is left open.
struct Reset {
    sqlite3_stmt *st;
    ~Reset()
    {
        // In the methods the Reset is declared after the mutex locker and so destroyed before it:
        // the statement is reset while the lock is still held. Clearing the bindings keeps an old
        // argument from reaching the next use.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

std::shared_ptr<RegistryStore> &processStore()
{
    static std::shared_ptr<RegistryStore> store;
    return store;
}

} // namespace

// A URI that opens an existing file for reading only; immutable also reads a file in a folder
// where SQLite can not make its shared-memory file (it then reads no write-ahead log).
static QByteArray readOnlyUri(const QString &fileName, bool immutable)
{
    // Percent-encoding keeps characters of the file name from being read as URI syntax: a?b.db
    // becomes a%3Fb.db, where a bare question mark would start the parameters. The slashes stay as
    // separators.
    return "file:" + QUrl::toPercentEncoding(QFileInfo(fileName).absoluteFilePath(), "/") + (immutable ? "?immutable=1" : "?mode=ro");
}

// Ends with an open database and all statements prepared, or throws with nothing left open.
RegistryStore::RegistryStore(const QString &fileName, Access access) : m_fileName(fileName)
{
    const bool inMemory = fileName == QLatin1String(":memory:");
    m_persistent = !inMemory;
    m_readOnly = access == Access::ReadOnly;
    if (m_readOnly) {
        QString why;
        for (const bool immutable : {false, true}) {
            // SQLite reads the file only when it has to, so an open that succeeds proves little.
            // The query on sqlite_master forces a real read and makes an unreadable file fail
            // here, where the immutable mode can still be tried.
            if (sqlite3_open_v2(readOnlyUri(fileName, immutable).constData(), &m_db,
                                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK
                && sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
                break;
            why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
            sqlite3_close(m_db);
            m_db = nullptr;
        }
        if (!m_db)
            throw Exception(QStringLiteral("Cannot open the settings store %1: %2").arg(fileName, why));
    } else {
        if (!inMemory)
            QDir().mkpath(QFileInfo(fileName).absolutePath());
        const QByteArray name = inMemory ? QByteArray(":memory:") : QFile::encodeName(fileName);
        // A new store is the user's alone from the start (it holds passwords); its log and shared
        // memory take its mode. An empty file is a new database.
        if (!inMemory) {
            // O_EXCL creates the file or fails, so an existing store keeps its mode and its
            // content. A failure is not reported here, since the open below decides whether the
            // file can be used.
            const int made = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (made >= 0)
                ::close(made);
        }
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
            sqlite3_close(m_db);
            m_db = nullptr;
            throw Exception(QStringLiteral("Cannot open the settings store %1: %2").arg(fileName, why));
        }
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
    // The reason of the first step that fails, taken before a roll-back can clear it.
    QString why;
    const auto run = [&](const char *sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        if (why.isEmpty())
            why = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    };
    bool ok = true;
    if (!m_readOnly) {
        // These come before BEGIN on purpose: SQLite can not switch to WAL inside a transaction
        // and ignores a change of foreign_keys there.
        ok = run("PRAGMA journal_mode=WAL") && run("PRAGMA synchronous=NORMAL") && run("PRAGMA foreign_keys=ON");
        if (ok) {
            // Taking the write lock at once makes two program copies that start together set up
            // the schema one after the other.
            ok = run("BEGIN IMMEDIATE");
            if (ok) {
                ok = run(kSchema) && run(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
                // run() stands first so that the transaction is ended in either case, and the old
                // result is joined after it. When the schema failed, ROLLBACK succeeds, but true
                // && false still leaves ok false.
                ok = run(ok ? "COMMIT" : "ROLLBACK") && ok;
            }
        }
    }
    if (ok) {
        // Preparing looks up the tables, so a read-only file that is a database but lacks keys or
        // vals is turned down here rather than at the first read. The writing statements are
        // prepared for a read-only store too and fail only when they are run.
        m_stDataVersion = prepare("PRAGMA data_version");
        m_stFindChild = prepare("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
        m_stInsertKey = prepare("INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
        m_stKeyExists = prepare("SELECT 1 FROM keys WHERE id = ?1");
        m_stDeleteKey = prepare("DELETE FROM keys WHERE id = ?1");
        m_stKeyNames = prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY id");
        m_stHasSubKeys = prepare("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        m_stReadValue = prepare("SELECT kind, data FROM vals WHERE key = ?1 AND fold = ?2");
        m_stValueExists = prepare("SELECT 1 FROM vals WHERE key = ?1 AND fold = ?2");
        // A conflict updates the existing row and leaves its id and name alone. Writing SIZE over
        // Size changes the kind and data, but the value keeps its first spelling and its place in
        // valueNames().
        m_stWriteValue = prepare(
            "INSERT INTO vals(key, name, fold, kind, data) VALUES(?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(key, fold) DO UPDATE SET kind = excluded.kind, data = excluded.data");
        m_stDeleteValue = prepare("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        m_stValueNames = prepare("SELECT name FROM vals WHERE key = ?1 ORDER BY id");
        m_stBegin = prepare("BEGIN IMMEDIATE");
        m_stCommit = prepare("COMMIT");
        m_stRollback = prepare("ROLLBACK");
        ok = m_stDataVersion && m_stFindChild && m_stInsertKey && m_stKeyExists && m_stDeleteKey
            && m_stKeyNames && m_stHasSubKeys && m_stReadValue && m_stValueExists && m_stWriteValue
            && m_stDeleteValue && m_stValueNames && m_stBegin && m_stCommit && m_stRollback;
    }
    if (!ok) {
        // The reason is still empty when the failure came from prepare(), which records none.
        if (why.isEmpty())
            why = QString::fromUtf8(sqlite3_errmsg(m_db));
        // The destructor does not run for an object whose constructor throws, so the handles have
        // to be released here.
        closeAll();
        throw Exception(QStringLiteral("Cannot open the settings store %1: %2").arg(fileName, why));
    }
}

RegistryStore::~RegistryStore()
{
    closeAll();
}

// The statements go first, because sqlite3_close() refuses to close a connection that still has
// some. Finalizing null does nothing, so this also works when only part of them was prepared. A
// new statement member has to be added to this list.
void RegistryStore::closeAll()
{
    for (sqlite3_stmt **st : {&m_stDataVersion, &m_stFindChild, &m_stInsertKey, &m_stKeyExists,
                              &m_stDeleteKey, &m_stKeyNames, &m_stHasSubKeys, &m_stReadValue,
                              &m_stValueExists, &m_stWriteValue, &m_stDeleteValue, &m_stValueNames,
                              &m_stBegin, &m_stCommit, &m_stRollback}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

namespace {

// Set by instance(), emptied by takeNotice() and resetInstance().
QString &pendingNotice()
{
    static QString notice;
    return notice;
}

// SQLite's own check of a store file, made without writing to it: empty when the file is sound,
// else what is wrong. A file that can not even be read as a database counts as damaged. The full
// check, not the quick one: an index that misses rows of its table passes the quick check, and a
// store opened on it takes a value and then can not find it (a key made anew beside the one the index
// lost, a setting written and never read back). A settings file is small: the full check of one with
// thousands of values takes milliseconds.
QString damageOf(const QString &fileName)
{
    QString damage;
    for (const bool immutable : {false, true}) {
        sqlite3 *db = nullptr;
        // What the first way of opening reported must not count against the second.
        damage.clear();
        if (sqlite3_open_v2(readOnlyUri(fileName, immutable).constData(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            // The argument stops the check after three problems, which keeps the notice short.
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(3)", -1, &st, nullptr) == SQLITE_OK) {
                int rc;
                // A sound file gives the single row "ok"; other rows each describe a problem and
                // are joined with semicolons.
                while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
                    if (line != QLatin1String("ok"))
                        damage += (damage.isEmpty() ? QString() : QStringLiteral("; ")) + line;
                }
                // The check itself can break off with an error before it has reported a row; the
                // file must not pass as sound then.
                if (rc != SQLITE_DONE && damage.isEmpty())
                    damage = QString::fromUtf8(sqlite3_errmsg(db));
            } else {
                damage = QString::fromUtf8(sqlite3_errmsg(db));
            }
            sqlite3_finalize(st);
        } else {
            damage = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        }
        // Read before the handle is closed. The low byte of an extended code is its primary code,
        // which the masks below pick out: 526 & 0xFF is 14, SQLITE_CANTOPEN.
        const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
        sqlite3_close(db);
        // Without a shared-memory file (a read-only folder) only the immutable reading works.
        if (damage.isEmpty() || (code != SQLITE_CANTOPEN && (code & 0xFF) != SQLITE_CANTOPEN && (code & 0xFF) != SQLITE_READONLY))
            break;
    }
    // Reports can contain line breaks; the notice wants them on one line.
    return damage.simplified();
}

// Falls back step by step: the file itself, a new file with the rows that could be saved, the old
// file read-only, and last a store in memory. The notice stays empty only when the file opens
// normally.
std::shared_ptr<RegistryStore> openProcessStore(const QString &file, QString &notice)
{
    if (QFileInfo::exists(file)) {
        const QString damage = damageOf(file);
        if (!damage.isEmpty()) {
            const QString aside = file + QStringLiteral(".damaged-")
                + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
            const QByteArray from = QFile::encodeName(file), to = QFile::encodeName(aside);
            if (::rename(from.constData(), to.constData()) == 0) {
                // SQLite finds these two by the database's name. They move along so that changes
                // still in the log can be read with the old file, and so that the new file does
                // not meet a log that is not its own. Either may be absent, so the results are not
                // looked at.
                for (const char *suffix : {"-wal", "-shm"})
                    ::rename((from + suffix).constData(), (to + suffix).constData());
                try {
                    auto store = std::make_shared<RegistryStore>(file);
                    const int values = store->importFrom(aside);
                    notice = (values == 1 ? QStringLiteral("The settings file %1 is damaged (%2). It was kept as %3, and a "
                                                           "new settings file was started with the %4 value that could "
                                                           "still be read.")
                                          : QStringLiteral("The settings file %1 is damaged (%2). It was kept as %3, and a "
                                                           "new settings file was started with the %4 values that could "
                                                           "still be read."))
                                 .arg(file, damage, aside).arg(values);
                    return store;
                } catch (const Exception &e) {
                    notice = QStringLiteral("The settings file %1 is damaged (%2) and was kept as %3. A new one can "
                                            "not be made (%4): settings will not be kept.").arg(file, damage, aside, e.Message());
                    // The rows that could be saved are still loaded, so the program runs with the
                    // old settings for this session.
                    auto store = std::make_shared<RegistryStore>(QStringLiteral(":memory:"));
                    store->importFrom(aside);
                    return store;
                }
            }
            // Reached only when the rename failed, and read first, before another call can change
            // errno.
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            notice = QStringLiteral("The settings file %1 is damaged (%2) and can not be put aside (%3). Settings are "
                                    "read from what it still holds, but changes will not be kept.").arg(file, damage, why);
            auto store = std::make_shared<RegistryStore>(QStringLiteral(":memory:"));
            store->importFrom(file);
            return store;
        }
    }
    try {
        return std::make_shared<RegistryStore>(file);
    } catch (const Exception &e) {
        // The file exists but could not be opened for writing. If reading fails as well, the empty
        // handler lets control go on to the in-memory store, and the notice gives the reason of
        // the first failure.
        if (QFileInfo::exists(file)) {
            try {
                auto store = std::make_shared<RegistryStore>(file, RegistryStore::Access::ReadOnly);
                notice = QStringLiteral("The settings file %1 can not be written (%2). Settings are read from it, "
                                        "but changes will not be kept.").arg(file, e.Message());
                return store;
            } catch (const Exception &) {
            }
        }
        notice = QStringLiteral("The settings file %1 can not be opened (%2). Settings will not be kept.").arg(file, e.Message());
        return std::make_shared<RegistryStore>(QStringLiteral(":memory:"));
    }
}

} // namespace

// Opens the store on the first call and hands out the same one until resetInstance(). Only the
// call that opens it can produce a notice, which goes to the log and also waits for takeNotice().
std::shared_ptr<RegistryStore> RegistryStore::instance()
{
    auto &store = processStore();
    if (!store) {
        QString notice;
        store = openProcessStore(settingsStorePath(), notice);
        if (!notice.isEmpty()) {
            qWarning("%s", qPrintable(notice));
            pendingNotice() = notice;
        }
    }
    return store;
}

QString RegistryStore::takeNotice()
{
    // The exchange empties the notice while handing it out, so it is given once; later calls get
    // an empty string.
    return std::exchange(pendingNotice(), QString());
}

// Adds whatever can still be read from another store file to this one and returns the number of
// values added; keys are not counted. Rows that clash with existing ones are skipped. The source
// is read into memory completely before this store is locked and its transaction begins.
int RegistryStore::importFrom(const QString &fileName)
{
    std::unique_ptr<RegistryStore> opened;
    try {
        opened = std::make_unique<RegistryStore>(fileName, Access::ReadOnly);
    } catch (const Exception &) {
        return 0; // nothing of it can be read
    }
    RegistryStore &source = *opened;
    // Rows by their row ids, from the start and then from the end, so that one damaged page costs
    // only the rows it holds.
    const auto rows = [&](const char *forward, const char *backward, int columns) {
        // The map drops rows that both passes deliver and sorts by id, so the copy keeps the
        // enumeration order. With ids 1 to 100 and row 50 unreadable, the forward pass gives 1 to
        // 49 and the backward pass 100 down to 51.
        std::map<qint64, QList<QVariant>> out;
        for (const char *sql : {forward, backward}) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(source.m_db, sql, -1, &st, nullptr) != SQLITE_OK)
                continue;
            // An error ends the loop just as the last row does: what was read until then is kept.
            while (sqlite3_step(st) == SQLITE_ROW) {
                QList<QVariant> row;
                for (int c = 0; c < columns; ++c) {
                    switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER: row.append(QVariant(qint64(sqlite3_column_int64(st, c)))); break;
                    case SQLITE_TEXT: row.append(QVariant(columnText(st, c))); break;
                    case SQLITE_BLOB:
                        row.append(QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c))));
                        break;
                    default: row.append(QVariant()); break;
                    }
                }
                out.emplace(row[0].toLongLong(), row);
            }
            sqlite3_finalize(st);
        }
        return out;
    };
    const auto keys = rows("SELECT id, parent, name, fold FROM keys ORDER BY id",
                           "SELECT id, parent, name, fold FROM keys ORDER BY id DESC", 4);
    const auto vals = rows("SELECT id, key, name, fold, kind, data FROM vals ORDER BY id",
                           "SELECT id, key, name, fold, kind, data FROM vals ORDER BY id DESC", 6);

    QMutexLocker lock(&m_mutex);
    const auto bind = [](sqlite3_stmt *st, int index, const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::LongLong: sqlite3_bind_int64(st, index, v.toLongLong()); break;
        case QMetaType::QString: bindText(st, index, v.toString()); break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            sqlite3_bind_blob(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: sqlite3_bind_null(st, index); break;
        }
    };
    int copied = 0;
    // Keys whose parent was lost stay unreachable; foreign keys are not checked for the copy.
    exec("PRAGMA foreign_keys=OFF");
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt *insertKey = nullptr, *insertVal = nullptr;
    // OR IGNORE skips rows that break a constraint instead of stopping the copy. The two root
    // keys, which a new store already has, pass through here that way, as do rows whose name was
    // lost.
    sqlite3_prepare_v2(m_db, "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(?1, ?2, ?3, ?4)", -1, &insertKey, nullptr);
    sqlite3_prepare_v2(m_db, "INSERT OR IGNORE INTO vals(id, key, name, fold, kind, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6)", -1,
                       &insertVal, nullptr);
    // A name is found by its folded form, which the copy takes from the name itself: a damaged row
    // whose two disagree would be listed under a name that then reads nothing.
    const auto folded = [](const QList<QVariant> &row) {
        // A name that is not text can not be folded; the stored form is kept then.
        return row[2].typeId() == QMetaType::QString ? QVariant(row[2].toString().toCaseFolded()) : row[3];
    };
    for (const auto &[id, row] : keys) {
        // Column 3 is the folded name in both tables, so both loops replace the same index.
        for (int c = 0; c < 4; ++c)
            bind(insertKey, c + 1, c == 3 ? folded(row) : row[c]);
        sqlite3_step(insertKey);
        sqlite3_reset(insertKey);
    }
    for (const auto &[id, row] : vals) {
        for (int c = 0; c < 6; ++c)
            bind(insertVal, c + 1, c == 3 ? folded(row) : row[c]);
        // A skipped insert also ends with SQLITE_DONE; only the change count shows whether a row
        // was added.
        copied += sqlite3_step(insertVal) == SQLITE_DONE && sqlite3_changes(m_db) > 0;
        sqlite3_reset(insertVal);
    }
    sqlite3_finalize(insertKey);
    sqlite3_finalize(insertVal);
    exec("COMMIT");
    exec("PRAGMA foreign_keys=ON");
    forgetCache();
    return copied;
}

void RegistryStore::resetInstance()
{
    // This gives up only the process's own reference: a caller still holding the pointer keeps the
    // old store open. The next instance() opens the file again.
    processStore().reset();
    pendingNotice().clear();
}

sqlite3_stmt *RegistryStore::prepare(const char *sql)
{
    sqlite3_stmt *st = nullptr;
    // The flag tells SQLite that the statement will be kept for long. A failure gives null, which
    // the constructor tests for all statements together.
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        return nullptr;
    return st;
}

bool RegistryStore::exec(const char *sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void RegistryStore::forgetCache()
{
    m_children.clear();
    m_missing.clear();
}

RegistryStore::Transaction::Transaction(RegistryStore &store) : m_store(store)
{
    // The mutex is held only while the transaction begins, because the store's methods take it
    // themselves on each call.
    QMutexLocker lock(&store.m_mutex);
    // Only the outermost object runs BEGIN: it finds depth 0, while one nested in it finds 1 and
    // just counts. The depth also tells createKey() not to begin a transaction of its own. A
    // read-only store is counted but never begun.
    if (store.m_transactionDepth++ > 0 || store.m_readOnly || !store.m_stBegin)
        return;
    Reset r{store.m_stBegin};
    m_began = sqlite3_step(store.m_stBegin) == SQLITE_DONE;
    if (m_began)
        store.forgetCache(); // another copy may have changed the keys since they were cached
}

RegistryStore::Transaction::~Transaction()
{
    QMutexLocker lock(&m_store.m_mutex);
    // Matches the increment in the constructor, which happens whether or not BEGIN was run.
    --m_store.m_transactionDepth;
    if (!m_began)
        return;
    Reset r{m_store.m_stCommit};
    if (sqlite3_step(m_store.m_stCommit) != SQLITE_DONE) {
        Reset back{m_store.m_stRollback};
        sqlite3_step(m_store.m_stRollback);
        // The cache may hold ids of keys made in this transaction, whose rows the roll-back has
        // removed.
        m_store.forgetCache();
    }
}

// While at least one Batch exists, the data version is looked at once and missing keys are
// remembered, which saves queries when many settings are read in a row. Batches can be nested; the
// outermost one ends the effect.
RegistryStore::Batch::Batch(RegistryStore &store) : m_store(store)
{
    QMutexLocker lock(&m_store.m_mutex);
    ++m_store.m_batchDepth;
}

RegistryStore::Batch::~Batch()
{
    QMutexLocker lock(&m_store.m_mutex);
    if (--m_store.m_batchDepth == 0) {
        m_store.m_batchValidated = false;
        // Found ids may stay, as the next lookup checks the data version again. Missing keys are
        // noted only within a batch and go with it.
        m_store.m_missing.clear();
    }
}

// Another copy of the program may have changed the keys: drop the key-id cache when the database's
// data version has moved since the last look.
void RegistryStore::checkDataVersion()
{
    if (m_batchDepth > 0) {
        if (m_batchValidated)
            return;
        m_batchValidated = true;
    }
    // The data version moves when another connection commits, not for writes through this one.
    // Methods here that change keys must therefore keep the cache right themselves.
    Reset r{m_stDataVersion};
    if (sqlite3_step(m_stDataVersion) != SQLITE_ROW) {
        forgetCache();
        // Marks the version as unknown, so that the next successful look clears the cache again.
        m_dataVersion = -1;
        return;
    }
    const qint64 version = sqlite3_column_int64(m_stDataVersion, 0);
    if (version != m_dataVersion) {
        forgetCache();
        m_dataVersion = version;
    }
}

// Resolves one path part below a parent, through the cache and then the table, and makes the key
// when create is set. An empty result with *failed untouched means that there is no such key;
// *failed set means a database error. The caller holds the mutex, has checked the data version
// and, for creating, is inside a write transaction.
std::optional<RegistryStore::KeyId> RegistryStore::childKey(KeyId parent, const QString &name, bool create, bool *failed)
{
    const QString fold = name.toCaseFolded();
    // The pair uses the folded name, so Fonts and FONTS below one parent share an entry.
    const auto cacheKey = qMakePair(parent, fold);
    if (const auto it = m_children.constFind(cacheKey); it != m_children.constEnd())
        return *it;
    // Not consulted for creating, which has to ask the table before it inserts.
    if (!create && m_batchDepth > 0 && m_missing.contains(cacheKey))
        return std::nullopt;
    {
        // The inner scope ends the SELECT and resets it before the INSERT below runs.
        Reset r{m_stFindChild};
        sqlite3_bind_int64(m_stFindChild, 1, parent);
        bindText(m_stFindChild, 2, fold);
        const int rc = sqlite3_step(m_stFindChild);
        if (rc == SQLITE_ROW) {
            const KeyId id = sqlite3_column_int64(m_stFindChild, 0);
            m_children.insert(cacheKey, id);
            return id;
        }
        if (rc != SQLITE_DONE) {
            *failed = true;
            return std::nullopt;
        }
    }
    if (!create) {
        if (m_batchDepth > 0)
            m_missing.insert(cacheKey);
        return std::nullopt;
    }
    Reset r{m_stInsertKey};
    sqlite3_bind_int64(m_stInsertKey, 1, parent);
    // The name is stored as it was given, for listing; the folded form beside it is what searches
    // compare.
    bindText(m_stInsertKey, 2, name);
    bindText(m_stInsertKey, 3, fold);
    if (sqlite3_step(m_stInsertKey) != SQLITE_DONE) {
        *failed = true;
        return std::nullopt;
    }
    // The row id is kept per connection, so inserts by other program copies can not disturb it.
    const KeyId id = sqlite3_last_insert_rowid(m_db);
    // The first pass of createKey() may have noted this pair as missing within the same batch; the
    // two caches must not contradict each other.
    m_missing.remove(cacheKey);
    m_children.insert(cacheKey, id);
    return id;
}

namespace {
// One observer serves all stores of the process; an empty function means none is set.
std::function<void(const QString &)> &lookupObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}
} // namespace

void RegistryStore::setLookupObserver(std::function<void(const QString &path)> observer)
{
    lookupObserver() = std::move(observer);
}

std::optional<RegistryStore::KeyId> RegistryStore::findKey(KeyId from, const QString &path)
{
    // Called before the mutex is taken, so the observer does not run under the lock.
    if (lookupObserver())
        lookupObserver()(path);
    QMutexLocker lock(&m_mutex);
    checkDataVersion();
    const QStringList parts = splitPath(path);
    // An empty path stands for the starting key itself. It is looked up in the table, because a
    // caller can still hold the id of a key that was deleted.
    if (parts.isEmpty()) {
        Reset r{m_stKeyExists};
        sqlite3_bind_int64(m_stKeyExists, 1, from);
        if (sqlite3_step(m_stKeyExists) != SQLITE_ROW)
            return std::nullopt;
        return from;
    }
    KeyId key = from;
    bool failed = false;
    // Each id found is the parent for the next part: from 1, Control\Colors looks up control below
    // 1 and then colors below the id that gave.
    for (const QString &part : parts) {
        const auto child = childKey(key, part, false, &failed);
        if (!child)
            return std::nullopt;
        key = *child;
    }
    return key;
}

std::optional<RegistryStore::KeyId> RegistryStore::createKey(KeyId from, const QString &path)
{
    if (lookupObserver())
        lookupObserver()(path);
    QMutexLocker lock(&m_mutex);
    checkDataVersion();
    const QStringList parts = splitPath(path);
    // Most creates find every key already there: try without a write transaction first.
    {
        // This pass creates nothing. If two of three parts exist it stops at the third, and the
        // pass below starts again from the first part, since the tree may have changed in between.
        KeyId key = from;
        bool failed = false;
        bool found = true;
        for (const QString &part : parts) {
            const auto child = childKey(key, part, false, &failed);
            if (!child) {
                found = false;
                break;
            }
            key = *child;
        }
        if (found) {
            if (!parts.isEmpty())
                return key;
            Reset r{m_stKeyExists};
            sqlite3_bind_int64(m_stKeyExists, 1, from);
            if (sqlite3_step(m_stKeyExists) == SQLITE_ROW)
                return key;
            return std::nullopt;
        }
    }
    // Inside a transaction of the caller the keys are made in it; otherwise in one of their own.
    const bool own = m_transactionDepth == 0;
    if (own) {
        // BEGIN IMMEDIATE takes the write lock before the second look, so no other copy can make
        // the same key between that look and the insert.
        Reset r{m_stBegin};
        if (sqlite3_step(m_stBegin) != SQLITE_DONE)
            return std::nullopt;
        // Inside the write transaction another copy may have changed the keys since the cache was read.
        forgetCache();
    }
    KeyId key = from;
    bool failed = false;
    {
        // Checked inside the transaction, because the starting key may have been deleted since the
        // first pass.
        Reset r{m_stKeyExists};
        sqlite3_bind_int64(m_stKeyExists, 1, from);
        failed = sqlite3_step(m_stKeyExists) != SQLITE_ROW;
    }
    for (const QString &part : parts) {
        if (failed)
            break;
        const auto child = childKey(key, part, true, &failed);
        if (!child) {
            failed = true;
            break;
        }
        key = *child;
    }
    if (!failed && own) {
        Reset r{m_stCommit};
        // A failed commit is handled like a failed insert, by the roll-back below.
        failed = sqlite3_step(m_stCommit) != SQLITE_DONE;
    }
    if (failed) {
        // In a caller's transaction nothing is undone here: keys already made for the earlier
        // parts stay until the caller's transaction ends. The cache is dropped in both cases,
        // since it may hold ids whose rows are gone.
        if (own) {
            Reset r{m_stRollback};
            sqlite3_step(m_stRollback);
        }
        forgetCache();
        return std::nullopt;
    }
    return key;
}

bool RegistryStore::keyExists(KeyId key)
{
    QMutexLocker lock(&m_mutex);
    // Asks the table and not the cache, so a deleted key is noticed at once.
    Reset r{m_stKeyExists};
    sqlite3_bind_int64(m_stKeyExists, 1, key);
    return sqlite3_step(m_stKeyExists) == SQLITE_ROW;
}

// Deletes the key at the path with everything below it. False means that the path is empty or not
// found, that it leads to a root, or that the delete failed.
bool RegistryStore::deleteKey(KeyId from, const QString &path)
{
    QMutexLocker lock(&m_mutex);
    checkDataVersion();
    const QStringList parts = splitPath(path);
    if (parts.isEmpty())
        return false; // a key never deletes itself through an empty path
    KeyId key = from;
    bool failed = false;
    for (const QString &part : parts) {
        const auto child = childKey(key, part, false, &failed);
        if (!child)
            return false;
        key = *child;
    }
    if (key == rootId(RegRoot::CurrentUser) || key == rootId(RegRoot::LocalMachine))
        return false;
    // One DELETE is enough: the foreign keys cascade to subkeys and values, which is why they are
    // switched on when the store is opened.
    Reset r{m_stDeleteKey};
    sqlite3_bind_int64(m_stDeleteKey, 1, key);
    // Rows removed by the cascade are not counted, so the count is 1 for a whole subtree and 0
    // when the key was already gone.
    const bool ok = sqlite3_step(m_stDeleteKey) == SQLITE_DONE && sqlite3_changes(m_db) > 0;
    // Ids of any subkey may be cached, and SQLite can give a freed id to a new key, so a stale
    // entry could lead to the wrong one.
    forgetCache();
    return ok;
}

// Gives the names as they were first written, in row id order. The list is empty for a key without
// subkeys and also for one that does not exist.
QStringList RegistryStore::keyNames(KeyId key)
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    Reset r{m_stKeyNames};
    sqlite3_bind_int64(m_stKeyNames, 1, key);
    while (sqlite3_step(m_stKeyNames) == SQLITE_ROW)
        names.append(columnText(m_stKeyNames, 0));
    return names;
}

bool RegistryStore::hasSubKeys(KeyId key)
{
    QMutexLocker lock(&m_mutex);
    Reset r{m_stHasSubKeys};
    sqlite3_bind_int64(m_stHasSubKeys, 1, key);
    return sqlite3_step(m_stHasSubKeys) == SQLITE_ROW;
}

// Values are not cached: each read asks the table and so sees what other program copies have
// written.
std::optional<RegValue> RegistryStore::readValue(KeyId key, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    Reset r{m_stReadValue};
    sqlite3_bind_int64(m_stReadValue, 1, key);
    bindText(m_stReadValue, 2, name.toCaseFolded());
    if (sqlite3_step(m_stReadValue) != SQLITE_ROW)
        return std::nullopt;
    RegValue v;
    // The stored kind alone decides how the data is read; a number not known here ends in the
    // default branch and gives the raw bytes.
    v.kind = static_cast<RegKind>(sqlite3_column_int(m_stReadValue, 0));
    switch (v.kind) {
    case RegKind::String:
    case RegKind::ExpandString:
        v.text = columnText(m_stReadValue, 1);
        break;
    case RegKind::Integer:
        // Keeps the low 32 bits: a stored -1 comes out as 4294967295.
        v.number = static_cast<quint32>(sqlite3_column_int64(m_stReadValue, 1));
        break;
    case RegKind::MultiString: {
        // The list is stored as JSON text. Text that does not parse gives an empty array, and so a
        // value without lines.
        const QJsonArray lines = QJsonDocument::fromJson(QByteArray(
            static_cast<const char *>(sqlite3_column_blob(m_stReadValue, 1)),
            sqlite3_column_bytes(m_stReadValue, 1))).array();
        for (const auto &line : lines)
            v.lines.append(line.toString());
        break;
    }
    case RegKind::Binary:
    default:
        v.bytes = QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stReadValue, 1)),
                             sqlite3_column_bytes(m_stReadValue, 1));
        break;
    }
    return v;
}

bool RegistryStore::valueExists(KeyId key, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    Reset r{m_stValueExists};
    sqlite3_bind_int64(m_stValueExists, 1, key);
    bindText(m_stValueExists, 2, name.toCaseFolded());
    return sqlite3_step(m_stValueExists) == SQLITE_ROW;
}

// Inserts the value or replaces its kind and data. It also returns false when the key does not
// exist, as the foreign key then refuses the row, and for a read-only store.
bool RegistryStore::writeValue(KeyId key, const QString &name, const RegValue &value)
{
    QMutexLocker lock(&m_mutex);
    Reset r{m_stWriteValue};
    sqlite3_bind_int64(m_stWriteValue, 1, key);
    bindText(m_stWriteValue, 2, name);
    bindText(m_stWriteValue, 3, name.toCaseFolded());
    sqlite3_bind_int(m_stWriteValue, 4, static_cast<int>(value.kind));
    QByteArray json;
    switch (value.kind) {
    case RegKind::String:
    case RegKind::ExpandString:
        bindText(m_stWriteValue, 5, value.text);
        break;
    case RegKind::Integer:
        // Bound as 64 bits so that the upper half of the unsigned 32-bit range does not turn
        // negative.
        sqlite3_bind_int64(m_stWriteValue, 5, value.number);
        break;
    case RegKind::MultiString:
        // The lines a and b become ["a","b"]. JSON escapes quotes and line breaks, so they can not
        // be mistaken for the end of an entry.
        json = QJsonDocument(QJsonArray::fromStringList(value.lines)).toJson(QJsonDocument::Compact);
        sqlite3_bind_text(m_stWriteValue, 5, json.constData(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
        break;
    case RegKind::Binary:
        sqlite3_bind_blob(m_stWriteValue, 5, value.bytes.constData(), static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    // This kind has no stored form. The statement has not run yet, and the Reset clears the
    // arguments already bound.
    case RegKind::None:
        return false;
    }
    return sqlite3_step(m_stWriteValue) == SQLITE_DONE;
}

bool RegistryStore::deleteValue(KeyId key, const QString &name)
{
    QMutexLocker lock(&m_mutex);
    Reset r{m_stDeleteValue};
    sqlite3_bind_int64(m_stDeleteValue, 1, key);
    bindText(m_stDeleteValue, 2, name.toCaseFolded());
    // A DELETE that matches nothing also ends with SQLITE_DONE, so the change count is what tells
    // a removed value from a missing one.
    return sqlite3_step(m_stDeleteValue) == SQLITE_DONE && sqlite3_changes(m_db) > 0;
}

// Lists the values by row id, so writing an existing value again does not move it, while deleting
// it and writing it anew can.
QStringList RegistryStore::valueNames(KeyId key)
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    Reset r{m_stValueNames};
    sqlite3_bind_int64(m_stValueNames, 1, key);
    while (sqlite3_step(m_stValueNames) == SQLITE_ROW)
        names.append(columnText(m_stValueNames, 0));
    return names;
}

} // namespace kv
