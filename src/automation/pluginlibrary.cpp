/*
 * Builds the C function table through which a loaded library calls a TPlugin, and runs such a
 * library from load to unload. A table function takes the opaque host pointer, which leads to a
 * TableHost, and passes through guarded, so a C++ exception becomes a status code instead of
 * crossing the C boundary. The functions and the table entries are both generated from
 * pluginmembers.inc, which keeps them in step. RunPluginLibrary makes the plug-in object and the
 * table, calls the entry, and takes the table down before the library is unloaded.
 */
#include "automation/pluginlibrary.h"

#include "automation/plugin.h"

#include <QByteArray>
#include <QLibrary>

#include <cstdlib>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace kv::automation {

namespace {

// What the table's host pointer stands for: the plug-in object and the reason of its last failure.
struct TableHost {
    // Borrowed: the table deletes the TableHost but not the plug-in object, which must outlive it.
    TPlugin *plugin;
    QByteArray error;
};

// Copies the text into malloc memory that the receiver gives back through free_string. No value
// yields null, while an empty text yields a one-byte string holding just the terminator, so the
// two stay distinguishable.
char *newString(const std::optional<QString> &text)
{
    if (!text)
        return nullptr;
    const QByteArray utf8 = text->toUtf8();
    // The extra byte is for the terminator, which QByteArray keeps after its data: "né" is 3 bytes
    // in UTF-8, so 4 are allocated and copied.
    char *copy = static_cast<char *>(std::malloc(size_t(utf8.size()) + 1));
    if (copy)
        std::memcpy(copy, utf8.constData(), size_t(utf8.size()) + 1);
    return copy;
}

// A null pointer is accepted and reaches the member as a null QString, for which isEmpty() is
// true.
QString textIn(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

// Runs one member: KV_S_OK, or KV_E_UNEXPECTED with the reason kept for error_description.
template <typename F>
kv_status guarded(void *host, F &&call)
{
    auto *table = static_cast<TableHost *>(host);
    // Cleared before the call, so the kept reason belongs to the latest call and is empty after a
    // success.
    table->error.clear();
    try {
        call(*table->plugin);
        return KV_S_OK;
    } catch (const std::exception &e) {
        // The assignment copies the message, which would otherwise die with the exception at the
        // end of the handler.
        table->error = e.what();
    } catch (...) {
        table->error = "Unexpected failure";
    }
    return KV_E_UNEXPECTED;
}

#define KV_PLUGIN_FN_NONE(name, p1, p2)                                                                \
    kv_status fn_##name(void *host) { return guarded(host, [&](TPlugin &p) { p.name(); }); }
#define KV_PLUGIN_FN_IN_S(name, p1, p2)                                                                \
    kv_status fn_##name(void *host, const char *a) { return guarded(host, [&](TPlugin &p) { p.name(textIn(a)); }); }
#define KV_PLUGIN_FN_IN_SS(name, p1, p2)                                                               \
    kv_status fn_##name(void *host, const char *a, const char *b)                                      \
    {                                                                                                  \
        return guarded(host, [&](TPlugin &p) { p.name(textIn(a), textIn(b)); });                      \
    }
// The out pointer is nulled before the member runs, so a failed call leaves null there and not a
// stale pointer. With a null out the member still runs, but no string is allocated.
#define KV_PLUGIN_FN_OUT_S(name, p1, p2)                                                               \
    kv_status fn_##name(void *host, char **out)                                                        \
    {                                                                                                  \
        if (out)                                                                                       \
            *out = nullptr;                                                                            \
        return guarded(host, [&](TPlugin &p) {                                                         \
            std::optional<QString> value = p.name();                                                   \
            if (out)                                                                                   \
                *out = newString(value);                                                               \
        });                                                                                            \
    }
// Unlike the text shape, a failure leaves *out as the caller had it; the number means something
// only with KV_S_OK.
#define KV_PLUGIN_FN_OUT_L(name, p1, p2)                                                               \
    kv_status fn_##name(void *host, int32_t *out)                                                      \
    {                                                                                                  \
        return guarded(host, [&](TPlugin &p) {                                                         \
            const qint32 value = p.name();                                                             \
            if (out)                                                                                   \
                *out = value;                                                                          \
        });                                                                                            \
    }
#define KV_PLUGIN_FN_IN_L(name, p1, p2)                                                                \
    kv_status fn_##name(void *host, int32_t a) { return guarded(host, [&](TPlugin &p) { p.name(a); }); }
#define KV_PLUGIN_FN_IN_LL(name, p1, p2)                                                               \
    kv_status fn_##name(void *host, int32_t a, int32_t b)                                              \
    {                                                                                                  \
        return guarded(host, [&](TPlugin &p) { p.name(a, b); });                                       \
    }

// The shape column picks the generator by token pasting: a row of shape IN_S expands
// KV_PLUGIN_FN_IN_S and defines fn_ plus the member's name.
#define KV_PLUGIN_MEMBER(id, name, shape, p1, p2) KV_PLUGIN_FN_##shape(name, p1, p2)
#include "automation/pluginmembers.inc"
#undef KV_PLUGIN_MEMBER

// Frees with the C runtime that newString allocated from, which is why libraries must return
// strings here and not call their own free.
void freeString(char *text) { std::free(text); }

// The pointer is borrowed from the TableHost: the next member call clears the text, so a caller
// that needs it longer copies it first. It must not go to free_string.
const char *errorDescription(void *host)
{
    return static_cast<TableHost *>(host)->error.constData();
}

} // namespace

PluginApiTable::PluginApiTable(TPlugin *plugin)
{
    m_api.struct_size = sizeof(kv_plugin_api);
    m_api.api_version = KV_PLUGIN_API_VERSION;
    m_api.host = new TableHost{plugin, {}};
    m_api.free_string = &freeString;
    m_api.error_description = &errorDescription;
// Second pass over the same list: the address of the generated function goes into the table field
// of the same name, so a member without a matching field does not compile.
#define KV_PLUGIN_MEMBER(id, name, shape, p1, p2) m_api.name = &fn_##name;
#include "automation/pluginmembers.inc"
#undef KV_PLUGIN_MEMBER
}

PluginApiTable::~PluginApiTable() { delete static_cast<TableHost *>(m_api.host); }

// Returns true once the entry has run, whatever it answered; *result is written only then, and
// *error only on the false paths.
bool RunPluginLibrary(const QString &fileName, IAutomationHost *host, int *result, QString *error)
{
    QLibrary library(fileName);
    if (!library.load()) {
        if (error)
            *error = library.errorString();
        return false;
    }
    auto entry = reinterpret_cast<kv_plugin_entry>(library.resolve(KV_PLUGIN_ENTRY));
    if (!entry) {
        if (error)
            *error = u"%1 has no function %2"_s.arg(fileName, QString::fromLatin1(KV_PLUGIN_ENTRY));
        library.unload();
        return false;
    }
    // Declared outside the block below, so it outlives the table that points to it.
    TPlugin plugin(host);
    int answer = 0;
    {
        // The block ends the table's life while the library is still loaded. The table and its
        // host pointer are valid only during the entry call, so a library must not keep them.
        PluginApiTable table(&plugin);
        answer = entry(table.Api());
    }
    library.unload();
    if (result)
        *result = answer;
    return true;
}

} // namespace kv::automation
