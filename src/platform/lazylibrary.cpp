/*
 * Opens a shared library on first use and resolves its functions all or nothing. Whichever of
 * available(), errorString() or symbol() is called first runs load() through m_once; later calls
 * find the result ready. A call from another thread meanwhile waits for load() to finish, so the
 * members need no lock afterwards.
 */
#include "platform/lazylibrary.h"

#include <dlfcn.h>

namespace kv {

// Only the pointers are stored, so the strings must outlive this object, as literals do.
LazyLibrary::LazyLibrary(const char *soname, std::initializer_list<const char *> symbols, const char *fallback)
    : m_soname(soname), m_names(symbols), m_fallback(fallback)
{
}

void LazyLibrary::load()
{
    // Local: the library's symbols stay out of the program's namespace; now: a missing function is
    // found here, not at the first call.
    void *handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        m_error = QString::fromLocal8Bit(reason ? reason : "not found");
    } else {
        std::vector<void *> found;
        found.reserve(m_names.size());
        for (const char *name : m_names) {
            dlerror();
            void *address = dlsym(handle, name);
            if (!address) {
                m_error = QStringLiteral("%1 has no %2").arg(QString::fromLatin1(m_soname), QString::fromLatin1(name));
                break;
            }
            found.push_back(address);
        }
        // m_error doubles as the failure flag. Addresses reach m_symbols only when every name
        // resolved, so it stays empty after a failure.
        if (m_error.isEmpty()) {
            m_symbols = std::move(found);
            m_loaded = true;
        } else {
            dlclose(handle);
        }
    }
    if (!m_error.isEmpty())
        qWarning("%s could not be loaded (%s): %s", m_soname, qUtf8Printable(m_error), m_fallback);
}

bool LazyLibrary::available()
{
    std::call_once(m_once, [this] { load(); });
    return m_loaded;
}

void *LazyLibrary::symbol(std::size_t index)
{
    return available() && index < m_symbols.size() ? m_symbols[index] : nullptr;
}

QString LazyLibrary::errorString()
{
    std::call_once(m_once, [this] { load(); });
    return m_error;
}

} // namespace kv
