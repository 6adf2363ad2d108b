#pragma once
// Copying, moving and deleting whole trees, on a worker thread or on the caller's, with progress and
// cancel. Nothing is ever lost: a target that exists is asked about and only replaced on an explicit
// answer; a move to another file system deletes each source only after its copy has been written to
// disk and compared with it.

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

struct stat;
#include <memory>

class QThread;

enum class TFileOpKind { Copy, Move, Delete, Trash };

// The answer to "the target exists".
enum TClashAnswer { caSkip, caReplace, caKeepBoth, caCancel };

class TFileOperation : public QObject {
    Q_OBJECT
public:
    TFileOperation(TFileOpKind kind, QStringList sources, QString destinationFolder = QString(),
                   QObject *parent = nullptr);
    ~TFileOperation() override;

    // Asked on the thread that owns the operation; without a handler a clash is skipped.
    std::function<TClashAnswer(const QString &source, const QString &target)> OnClash;
    // Called on the working thread after a cross-device copy was written and before it is compared
    // with its source (a seam for checks; empty normally).
    std::function<void(const QString &source, const QString &target)> BeforeVerify;

    bool Run();   // does the work on this thread; true when every item was done
    void Start(); // does the work on a worker thread; finished() follows
    bool Wait(int timeoutMs = -1);
    void Cancel() { m_cancel = true; }

    bool Cancelled() const { return m_cancel; }
    bool Succeeded() const { return m_ok; }
    QStringList Errors() const { return m_errors; }
    // The top-level items made or moved in the destination.
    QStringList Targets() const { return m_targets; }
    qint64 BytesTotal() const { return m_bytesTotal; }

Q_SIGNALS:
    void progress(qint64 bytesDone, qint64 bytesTotal, int filesDone, int filesTotal, const QString &current);
    // Emitted just before a verified source is deleted by a cross-device move.
    void sourceVerified(const QString &source, const QString &target);
    void finished(bool ok);

private:
    void work();
    void scan(const QString &path);
    TClashAnswer ask(const QString &source, const QString &target);
    void copyItem(const QString &source, QString target, bool forMove);
    bool copyTree(const QString &source, const QString &target, bool merge, bool sync, QStringList *made);
    bool copyFile(const QString &source, const QString &target, bool sync);
    bool copyFolderAt(int srcParent, const QByteArray &srcName, int dstParent, const QByteArray &dstName,
                      const struct stat &st, const QString &sourcePath, bool sync);
    bool copyData(int inFd, int outFd, const struct stat &st, const QString &source, bool sync);
    bool verifyTree(const QString &source, const QString &target);
    void moveItem(const QString &source, QString target);
    bool removeTree(const QString &path);
    void fail(const QString &text);
    void report(const QString &current, bool force = false);

    TFileOpKind m_kind;
    QStringList m_sources;
    QString m_destination;
    std::atomic<bool> m_cancel{false};
    bool m_ok = false;
    bool m_onWorker = false;
    QStringList m_errors;
    QStringList m_targets;
    qint64 m_bytesTotal = 0, m_bytesDone = 0;
    int m_filesTotal = 0, m_filesDone = 0;
    qint64 m_lastReport = 0;
    QThread *m_thread = nullptr;
};

// A name for a copy beside existing items: "name (2).ext", "name (3).ext", ...
QString UniqueTargetName(const QString &folder, const QString &name);
