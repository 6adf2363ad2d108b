/*
 * Copies one key's subtree out of the settings database as raw rows, and later writes those rows
 * back under their old ids. Both directions open a short-lived connection of their own, work in
 * one transaction on it and let its destructor close it. The capture fills two row lists; the
 * restore empties the key and then inserts from these lists, so the column order of the SELECTs
 * has to match the parameter order of the INSERTs.
 */
#include "platform/registrysnapshot.h"

#include <QFile>

#include <sqlite3.h>

namespace kv {
namespace {

// The key ?1 and every key below it, as the table t.
#define KV_SUBTREE "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id) "

// A connection of its own to the store's file: the store sees its changes as those of another
// program copy (its key cache goes when the file's data version moves).
class Connection {
public:
    // The handle stays null for an in-memory or read-only store and after a failed open, so
    // callers test open() before they run anything.
    explicit Connection(const RegistryStore &store)
    {
        if (!store.isPersistent() || store.isReadOnly())
            return;
        if (sqlite3_open_v2(QFile::encodeName(store.fileName()).constData(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            // SQLite can hand back a handle even when opening fails, and it still has to be
            // closed.
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_busy_timeout(m_db, 15000);
        // Foreign keys are a setting of each connection. Without them the DELETE in restoreKey()
        // would leave the values of the removed subkeys behind.
        exec("PRAGMA foreign_keys=ON");
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool open() const { return m_db; }
    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Runs a statement with its arguments; its rows of `columns` columns go to `rows`.
    bool run(const char *sql, const QList<QVariant> &arguments, int columns = 0, QList<QList<QVariant>> *rows = nullptr)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK)
            return false;
        // SQLite counts parameters from 1: argument 0 goes to ?1.
        for (int i = 0; i < arguments.size(); ++i)
            bind(st, i + 1, arguments[i]);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            if (rows)
                rows->append(columnsOf(st, columns));
        sqlite3_finalize(st);
        // Rows appended before an error stay in the list, so the caller must drop them when this
        // returns false.
        return rc == SQLITE_DONE;
    }

private:
    static void bind(sqlite3_stmt *st, int index, const QVariant &v)
    {
        switch (v.typeId()) {
        // Only the types that columnsOf() produces are bound; another one, such as a plain int,
        // would become NULL. That is why ids are wrapped as qint64.
        case QMetaType::LongLong: sqlite3_bind_int64(st, index, v.toLongLong()); break;
        case QMetaType::QString: {
            const QString text = v.toString();
            sqlite3_bind_text16(st, index, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            sqlite3_bind_blob(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: sqlite3_bind_null(st, index); break;
        }
    }
    static QList<QVariant> columnsOf(sqlite3_stmt *st, int columns)
    {
        QList<QVariant> row;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: row.append(QVariant(qint64(sqlite3_column_int64(st, c)))); break;
            case SQLITE_TEXT: {
                const auto *p = static_cast<const char16_t *>(sqlite3_column_text16(st, c));
                // The size is in bytes and fromUtf16() wants code units: "abc" has 6 bytes and
                // gives 3.
                row.append(QVariant(QString::fromUtf16(p, sqlite3_column_bytes16(st, c) / 2)));
                break;
            }
            case SQLITE_BLOB:
                row.append(QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c))));
                break;
            default: row.append(QVariant()); break;
            }
        }
        return row;
    }
    sqlite3 *m_db = nullptr;
};

} // namespace

std::optional<RegistrySnapshot> snapshotKey(RegistryStore &store, RegistryStore::KeyId key)
{
    Connection db(store);
    if (!db.open() || !db.exec("BEGIN")) // both reads see one state of the file
        return std::nullopt;
    RegistrySnapshot out;
    out.FileName = store.fileName();
    out.Key = key;
    QList<QList<QVariant>> found;
    const QList<QVariant> id{QVariant(qint64(key))};
    // The first query tells a missing key from one with nothing below it: both would give empty
    // lists, but only the missing key is a failure.
    const bool ok = db.run("SELECT id FROM keys WHERE id = ?1", id, 1, &found) && !found.isEmpty()
                    && db.run(KV_SUBTREE "SELECT id, parent, name, fold FROM keys WHERE id IN t AND id <> ?1 ORDER BY id",
                              id, 4, &out.Keys)
                    && db.run(KV_SUBTREE "SELECT id, key, name, fold, kind, data FROM vals WHERE key IN t ORDER BY id",
                              id, 6, &out.Values);
    db.exec("COMMIT");
    if (!ok)
        return std::nullopt;
    return out;
}

bool restoreKey(RegistryStore &store, const RegistrySnapshot &snapshot)
{
    // Row ids mean something only in the file they were read from.
    if (snapshot.FileName != store.fileName())
        return false;
    Connection db(store);
    if (!db.open() || !db.exec("BEGIN IMMEDIATE"))
        return false;
    // The DELETE over the subtree spares the key's own row, so the cascade does not reach that
    // key's values; they need the second DELETE.
    const QList<QVariant> id{QVariant(qint64(snapshot.Key))};
    QList<QList<QVariant>> found;
    // What is there now goes (the subkeys take their values with them), then the rows come back
    // under their old ids; a parent's id is below its children's, so parents come first.
    bool ok = db.run("SELECT id FROM keys WHERE id = ?1", id, 1, &found) && !found.isEmpty()
              && db.run(KV_SUBTREE "DELETE FROM keys WHERE id IN t AND id <> ?1", id)
              && db.run("DELETE FROM vals WHERE key = ?1", id);
    // After the first failure the remaining inserts are skipped, and the ROLLBACK below brings
    // back the rows deleted above.
    for (const QList<QVariant> &row : snapshot.Keys)
        ok = ok && db.run("INSERT INTO keys(id, parent, name, fold) VALUES(?1, ?2, ?3, ?4)", row);
    for (const QList<QVariant> &row : snapshot.Values)
        ok = ok && db.run("INSERT INTO vals(id, key, name, fold, kind, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6)", row);
    ok = ok && db.exec("COMMIT");
    if (!ok)
        db.exec("ROLLBACK");
    return ok;
}

#undef KV_SUBTREE

} // namespace kv
