#pragma once
// A file by its device and inode: the same for every name that leads to it (a second hard link, a
// symbolic link, the user's own link from elsewhere), and another one for a file put at the name
// since. A walk that changes a page on disk hands the key of the file it read to whoever holds an
// open document of that page, so that the document is found whatever name either was reached by;
// with it what the file held when the walk read it (its size and times), so that a document that had
// read something else (the page written in place since by someone else) does not take the walk's
// write for its own, and its next save asks.

#include <QtGlobal>

#include <sys/stat.h>

struct TFileKey {
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 Size = -1;          // -1: not known
    qint64 Modified = 0;       // nanoseconds
    qint64 StatusChanged = 0;  // nanoseconds

    static TFileKey Of(const struct stat &info)
    {
        return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
                qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
    }
    // The same file holding the same (as far as its size and times tell).
    bool operator==(const TFileKey &) const = default;
    // The same file, whatever it held when each key was taken.
    bool SameFile(const TFileKey &other) const { return Device == other.Device && Inode == other.Inode; }
};
