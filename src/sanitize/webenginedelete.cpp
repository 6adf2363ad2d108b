// Built into the program and the test programs only with KORVEX_SANITIZE.
//
// Qt WebEngine frees one of its own objects with a sized delete of a smaller type than it allocated
// (in WebContentsAdapter's destructor, whenever a web-engine page goes). AddressSanitizer reports
// that as a new-delete-type-mismatch and ends the program, though neither the allocation nor the
// delete is ours, and the AddressSanitizer of GCC 12 can not suppress that kind of report by library
// or function. So the sized delete is replaced here: one called straight from the web engine's core
// library forgets the size (the unsized delete, which AddressSanitizer checks in every other way);
// every other sized delete goes on to AddressSanitizer's own unchanged, with its size checked.

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

using SizedDelete = void (*)(void *, std::size_t) noexcept;

// Whether the code at a return address lies in Qt WebEngine's core library. Answers are kept per
// address in a small table (the address with the answer in its top bit, which no user-space address
// uses), so that the loader is asked once per call site.
bool calledFromWebEngine(const void *caller)
{
    constexpr std::size_t kSlots = 4096;
    constexpr std::uintptr_t kInLibrary = std::uintptr_t(1) << 63;
    static std::atomic<std::uintptr_t> known[kSlots];
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    std::atomic<std::uintptr_t> &slot = known[(address >> 2) % kSlots];
    const std::uintptr_t seen = slot.load(std::memory_order_relaxed);
    if ((seen & ~kInLibrary) == address)
        return (seen & kInLibrary) != 0;
    Dl_info info{};
    const bool inLibrary = dladdr(caller, &info) != 0 && info.dli_fname != nullptr
                           && std::strstr(info.dli_fname, "libQt6WebEngineCore.so") != nullptr;
    slot.store(address | (inLibrary ? kInLibrary : 0), std::memory_order_relaxed);
    return inLibrary;
}

} // namespace

// Only the sized delete is replaced: the unsized one stays AddressSanitizer's own.
#pragma GCC diagnostic ignored "-Wsized-deallocation"

void operator delete(void *pointer, std::size_t size) noexcept
{
    static const auto sanitizerDelete = reinterpret_cast<SizedDelete>(dlsym(RTLD_NEXT, "_ZdlPvm"));
    if (!sanitizerDelete || calledFromWebEngine(__builtin_return_address(0)))
        ::operator delete(pointer);
    else
        sanitizerDelete(pointer, size);
}
