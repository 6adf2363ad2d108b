#pragma once
// Item identifier lists and the small helpers the shell controls share.
//
// An item identifier list names one item of the namespace: a sequence of items, each an unsigned
// 16-bit little-endian byte count (the count field included) followed by the item's bytes, ended by
// a 16-bit zero. The empty list (just the terminator) is the Desktop; a null list (no bytes at all)
// is taken as the Desktop by most operations too. An item's first byte says what it is:
//   'F' + file name bytes        a file-system item inside its parent folder
//   'V' + tag ("home", "computer") a virtual folder directly below the Desktop
//   'M' + mount point path bytes  a mounted volume below Computer

#include "platform/exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

using Pidl = QByteArray;

class EShellError : public Exception {
public:
    using Exception::Exception;
};

// Structure of lists.
int PidlSize(const Pidl &pidl);                       // item counts plus 2; 0 for a null list
Pidl CopyPidl(const Pidl &pidl);                      // a null source gives the empty list
Pidl ConcatPidls(const Pidl &first, const Pidl &second);
Pidl EmptyPidl();
QList<QByteArray> PidlItems(const Pidl &pidl);        // the item bytes (without counts), in order
Pidl PidlFromItems(const QList<QByteArray> &items);
Pidl MakeItemPidl(char kind, const QByteArray &bytes); // a one-item list
int PidlItemCount(const Pidl &pidl);
Pidl PidlLastItem(const Pidl &pidl);                  // one-item list, empty for an empty list
Pidl PidlParent(const Pidl &pidl);                    // all but the last item

// Both absolute: 0 for the same item, otherwise the order of the first differing items; a null
// and an empty list differ (-1).
int ComparePidls(const Pidl &a, const Pidl &b);

// Natural, case-insensitive order of names ("file9" before "file10"); names that differ only in
// case are ordered by their code units so that two different names never compare equal.
int CompareNamesNatural(const QString &a, const QString &b);

// A read-only view of one list split into items.
class TPTIdListArray {
public:
    explicit TPTIdListArray(const Pidl &source);
    int Count() const { return static_cast<int>(m_items.size()); }
    Pidl GetParent(int levels) const; // null when levels > Count
    Pidl GetItem(int index) const;    // raises "TPTIdListArray - index %d out of range"

private:
    Pidl m_source;
    QList<QByteArray> m_items;
};

// An ordered collection of lists with one data value each, modelled on a sorted string list. The
// comparison is byte-wise unless a comparer is given (a comparer object per list, so sorting and
// searching are re-entrant).
class TPTPidlList {
public:
    using Comparer = std::function<int(const Pidl &, const Pidl &)>;
    enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

    int Count() const { return static_cast<int>(m_entries.size()); }
    Pidl Pidls(int index) const { return m_entries.at(index).first; }
    quintptr Objects(int index) const { return m_entries.at(index).second; }
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates = dupError;
    Comparer ShellFolder; // empty: byte-wise

    int Add(const Pidl &pidl) { return AddObject(pidl, 0); }
    int AddObject(const Pidl &pidl, quintptr data);
    void Insert(int index, const Pidl &pidl, quintptr data);
    bool Find(const Pidl &pidl, int &index) const;
    int IndexOf(const Pidl &pidl) const;
    void Delete(int index);
    void Clear() { m_entries.clear(); }
    void Sort();

private:
    int Compare(const Pidl &a, const Pidl &b) const;
    QList<QPair<Pidl, quintptr>> m_entries;
    bool m_sorted = false;
};

// System-message style formatting: %1 ... %99 take the strings, %n is a line break, %% a percent
// sign, %! an exclamation mark; at most 50 strings ("FormatStrPos: Too many substitution strings").
QString FormatStrPos(const QString &format, const QStringList &strings);

// Appends the character unless the text is empty or already ends with it.
QString IncludeTrailingChar(const QString &text, QChar c);

// The text of an errno value.
QString SysErrorMessage(int error);

// Shell links: freedesktop .desktop files (Type=Link for documents and folders, Type=Application for
// programs) and symbolic links.
struct TLinkData {
    QString PathName;
    quint8 Options = 0; // bit 0 Description, 1 Arguments, 2 IconLocation, 3 WorkingDirectory, 4 HotKey, 5 ShowCmd
    QString Description;
    QString Arguments;
    QString IconLocation;
    qint32 IconIndex = 0;
    QString WorkingDirectory;
    qint32 ShowCmd = 1;
    quint16 HotKey = 0;
    Pidl IdList;
};

// 0 on success, otherwise an errno value.
int CreateShellLink(const QString &linkFile, const TLinkData &data);
int CreateShortcutFile(const QString &linkFile, const QString &target);
int ResolveShellLink(const QString &linkFile, TLinkData &data, bool fillIdList);
// A link file: a symbolic link or a .desktop file.
bool IsLinkFile(const QString &path);
