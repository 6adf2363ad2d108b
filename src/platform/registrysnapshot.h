#pragma once
// The rows of one key of the settings store and of everything below it, as they are stored: row ids
// and so the order in which the subkeys and values enumerate included. Putting a snapshot back
// undoes every change made below the key since, without moving anything to the end of the order
// the way deleting and writing again would.

#include "platform/registrystore.h"

#include <QList>
#include <QVariant>

#include <optional>

namespace kv {

struct RegistrySnapshot {
    QString FileName;
    RegistryStore::KeyId Key = 0;
    QList<QList<QVariant>> Keys;   // the subkeys: id, parent, name, folded name
    QList<QList<QVariant>> Values; // id, key, name, folded name, kind, data
};

// Nothing when the key does not exist or the store is not a file that can be written.
std::optional<RegistrySnapshot> snapshotKey(RegistryStore &store, RegistryStore::KeyId key);
// One transaction; false, with nothing changed, when the key is gone or the place of one of its
// rows has been taken by another key or value since.
bool restoreKey(RegistryStore &store, const RegistrySnapshot &snapshot);

} // namespace kv
