#pragma once
// Folder-change watcher: a worker thread that reads the kernel's change notifications (inotify) for
// the watched folders and posts a numbered message (slot number as wParam) to its target for every
// batch of changes to a slot, and the controls' common reaction to that message.

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

// Change filters.
inline constexpr unsigned FILE_NOTIFY_CHANGE_FILE_NAME = 0x1;
inline constexpr unsigned FILE_NOTIFY_CHANGE_DIR_NAME = 0x2;
inline constexpr unsigned FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x4;
inline constexpr unsigned FILE_NOTIFY_CHANGE_SIZE = 0x8;
inline constexpr unsigned FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10;

// The message the controls receive.
inline constexpr unsigned KV_SHELLCHANGE = 0x0400 + 101; // 1125

class TChangeHandlerThread : public QThread {
    Q_OBJECT
public:
    TChangeHandlerThread(QObject *target, unsigned message);
    ~TChangeHandlerThread() override;

    // Starts watching a path in the lowest free slot; false for an empty path or one the system
    // refuses to watch. A subtree watch also watches the folders below (and those made later).
    bool AddWatch(const QString &path, unsigned filter, int &slot, bool watchSubtree);
    // Watches a folder by looking at it every PollIntervalMs: the fallback AddWatch takes when the
    // system's watch limit is reached (ENOSPC).
    bool AddPolledWatch(const QString &path, int &slot);
    void RemoveAllWatches();
    int WatchCount() const;
    int PollIntervalMs = 5000;

protected:
    void run() override;

private:
    struct Slot {
        QString Path;
        unsigned Filter = 0;
        bool Subtree = false;
        QList<int> Descriptors;
        bool Polled = false;
        qint64 Stamp = 0; // polled folders: the folder's change time when last looked at
    };
    int takeFreeSlot(Slot *slot);
    void addDescriptors(int slot, const QString &path, int depth);
    unsigned maskFor(unsigned filter) const;

    QPointer<QObject> m_target;
    unsigned m_message;
    int m_inotify = -1;
    int m_wake = -1; // eventfd: quit
    int m_poke = -1; // eventfd: a polled folder was added
    mutable QMutex m_mutex;
    QList<Slot *> m_slots;         // nullptr: free
    QHash<int, int> m_slotOf;      // watch descriptor → slot
    QHash<int, QString> m_pathOf;  // watch descriptor → folder
};

// What a tree or list does with the message: a skip flag that absorbs the notification caused by
// the control's own rename or new folder, and a timer restarted by every notification, so that one
// refresh follows the last of a burst (400 ms when the control has the focus, 2000 ms otherwise).
class TRefreshCoalescer : public QObject {
    Q_OBJECT
public:
    explicit TRefreshCoalescer(QObject *parent = nullptr);
    static constexpr int FocusedDelay = 400;
    static constexpr int UnfocusedDelay = 2000;

    bool SkipNext = false;
    // Called for every watcher message; focused and dragging as the control is now.
    void Notify(bool focused, bool dragging);
    bool Pending() const { return m_timer.isActive(); }
    int Interval() const { return m_timer.interval(); }
    void Flush(); // runs a pending refresh at once
    void Stop() { m_timer.stop(); }

Q_SIGNALS:
    void refresh();

private:
    QTimer m_timer;
};
