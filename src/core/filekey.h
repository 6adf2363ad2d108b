#pragma once
// A file by its device and inode: the same for every name that leads to it (a second hard link, a
// symbolic link, the user's own link from elsewhere), and another one for a file put at the name
// since. A walk that changes a page on disk hands the key of the file it read to whoever holds an
// open document of that page, so that the document is found whatever name either was reached by.

#include <QtGlobal>

#include <sys/stat.h>

struct TFileKey {
    quint64 Device = 0;
    quint64 Inode = 0;

    static TFileKey Of(const struct stat &info) { return {quint64(info.st_dev), quint64(info.st_ino)}; }
    bool operator==(const TFileKey &) const = default;
};
