#pragma once
// A shared library opened by its soname the first time it is needed rather than when the program
// starts: a library linked into the program is mapped, with everything it pulls in, before main()
// runs, whereas one opened here costs nothing until a feature asks for it.
//
// The first call of available() opens the library and resolves every symbol named at construction,
// once per process and safe from any thread. A missing library or symbol makes it unavailable for
// the rest of the run, with one warning that names the library, the reason and what goes without
// it; the caller then takes its silent fallback.

#include <QString>

#include <initializer_list>
#include <mutex>
#include <vector>

namespace kv {

class LazyLibrary {
public:
    // `fallback` says what the program does without the library ("sounds play in silence").
    LazyLibrary(const char *soname, std::initializer_list<const char *> symbols, const char *fallback);
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;
    // The library stays loaded for the rest of the run: what it handed out may still be in use.
    ~LazyLibrary() = default;

    // True when the library and every symbol were found.
    bool available();
    // The address of the symbol given at that index at construction, or nullptr when unavailable.
    void *symbol(std::size_t index);
    // Why the library is unavailable (tried first when it has not been); empty when it is available.
    QString errorString();
    const char *soname() const { return m_soname; }

private:
    void load();

    const char *m_soname;
    std::vector<const char *> m_names;
    const char *m_fallback;
    std::once_flag m_once;
    std::vector<void *> m_symbols;
    bool m_loaded = false;
    QString m_error;
};

// A table of a library's functions whose members are named and typed after the functions (the
// library's header gives the types; the program does not link the library):
//   #define KV_MATH_FUNCTIONS(X) X(floor) X(ceil)
//   struct MathFunctions { KV_MATH_FUNCTIONS(KV_FUNCTION_POINTER) };
//   LazyLibrary library("libm.so.6", {KV_MATH_FUNCTIONS(KV_FUNCTION_NAME)}, "...");
//   MathFunctions table;
//   std::size_t index = 0;
//   KV_MATH_FUNCTIONS(KV_FUNCTION_TAKE)   // after library.available()
#define KV_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
#define KV_FUNCTION_NAME(name) #name,
#define KV_FUNCTION_TAKE(name) table.name = reinterpret_cast<decltype(table.name)>(library.symbol(index++));

} // namespace kv
