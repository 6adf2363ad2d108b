// The settings store opening a damaged or foreign file (a crash, a full disk, another tool): the
// process's store opens whatever the file holds, every key and value it then shows reads, a value
// written reads back, and a file that was put aside as damaged leaves a new store that opens sound,
// with that value in it.

// Links: korvex_platform
#include "platform/programfolder.h"
#include "platform/registrystore.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace {

using kv::RegistryStore;

// Reads every value of the key and of the keys below it.
void Walk(RegistryStore &store, RegistryStore::KeyId key, int depth)
{
    if (depth > 64)
        return;
    for (const QString &name : store.valueNames(key))
        (void)store.readValue(key, name);
    for (const QString &name : store.keyNames(key)) {
        if (const std::optional<RegistryStore::KeyId> child = store.findKey(key, name); child && *child != key)
            Walk(store, *child, depth + 1);
    }
}

const kv::RegValue kWritten = kv::RegValue::fromString(u"written"_s);

bool HasWritten(RegistryStore &store)
{
    const std::optional<RegistryStore::KeyId> key =
        store.findKey(RegistryStore::rootId(kv::RegRoot::CurrentUser), u"Software\\Fuzz"_s);
    return key && store.readValue(*key, u"Value"_s) == kWritten;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvfuzz::UseScratchHome();
    // The store says what it did with each damaged file on the log: once per run here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 256 * 1024)
        return 0;
    kvfuzz::FreshFolder(kv::korvexHome());
    kvfuzz::WriteFile(kv::settingsStorePath(), kvfuzz::Bytes(data, size));
    RegistryStore::resetInstance();
    bool salvaged = false;
    {
        const std::shared_ptr<RegistryStore> store = RegistryStore::instance();
        const QString notice = RegistryStore::takeNotice();
        salvaged = notice.contains(u"new settings file was started"_s);
        Walk(*store, RegistryStore::rootId(kv::RegRoot::CurrentUser), 0);
        Walk(*store, RegistryStore::rootId(kv::RegRoot::LocalMachine), 0);
        if (const std::optional<RegistryStore::KeyId> key =
                store->createKey(RegistryStore::rootId(kv::RegRoot::CurrentUser), u"Software\\Fuzz"_s)) {
            if (store->writeValue(*key, u"Value"_s, kWritten))
                kvfuzz::Check(HasWritten(*store));
        }
        if (salvaged)
            kvfuzz::Check(store->isPersistent() && !store->isReadOnly() && HasWritten(*store));
    }
    RegistryStore::resetInstance();
    if (salvaged) {
        const std::shared_ptr<RegistryStore> store = RegistryStore::instance();
        kvfuzz::Check(RegistryStore::takeNotice().isEmpty() && HasWritten(*store));
    }
    RegistryStore::resetInstance();
    return 0;
}
