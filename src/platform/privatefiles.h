#pragma once
// Files of the user's alone: those that hold a password (the settings store, the Internet site
// profiles) are readable and writable by the user alone, in folders only the user can enter, and
// those written before they were kept so are made so at the next start.

#include <QByteArray>
#include <QString>

#include <functional>

namespace kv {

// Makes the files of folder (one level) that take picks the user's alone: each regular file of this
// user's there (a link is not followed, nor a pipe opened) loses every permission of its group and
// of others, and its ACL. False when one of them could not be made so, or the folder can not be read.
bool makeFilesPrivate(const QString &folder, const std::function<bool(const QByteArray &name)> &take);

// The settings store holds passwords (the fields that remember their text, the links typed with a
// password in them): its folder is made one only the user can enter (0700; not a folder KORVEX_HOME
// names, which the user chose) and its files (registry.db, its write-ahead log and shared memory, a
// damaged store put aside) the user's alone, those written before included. The start-up code calls
// it before the store is opened.
bool makeSettingsStorePrivate();

} // namespace kv
