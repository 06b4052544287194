// Replacement operators new and delete that keep count of the bytes in use, for the harnesses'
// allocation bound. Compiled into each program that runs the harnesses (not into a library, so
// that the linker always takes these over the standard library's).
//
// Sizes are taken from malloc_usable_size, so that every form of delete (sized or not) subtracts
// exactly what its new added. Memory the record pools take with malloc or mmap directly is not
// counted: it grows with the records made, which the input's lines bound. What the bound is for
// is a buffer or list sized by a number read from the file.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fuzz/harness.h"

namespace {

std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_base{0};

void* Take(std::size_t n, std::size_t alignment) {
    if (n == 0) n = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(n);
    } else if (::posix_memalign(&p, alignment, n) != 0) {
        p = nullptr;
    }
    if (!p) return nullptr;
    const std::size_t now = g_inUse.fetch_add(::malloc_usable_size(p), std::memory_order_relaxed) +
                            ::malloc_usable_size(p);
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void* TakeOrThrow(std::size_t n, std::size_t alignment) {
    if (void* p = Take(n, alignment)) return p;
    throw std::bad_alloc();
}

void Give(void* p) noexcept {
    if (!p) return;
    g_inUse.fetch_sub(::malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

namespace fuzz {

void TAllocationWatch::Reset() {
    const std::size_t now = g_inUse.load(std::memory_order_relaxed);
    g_base.store(now, std::memory_order_relaxed);
    g_peak.store(now, std::memory_order_relaxed);
}

// Relative to what was in use at the reset: that much is the run's own.
std::size_t TAllocationWatch::Peak() {
    const std::size_t peak = g_peak.load(std::memory_order_relaxed), base = g_base.load(std::memory_order_relaxed);
    return peak > base ? peak - base : 0;
}

} // namespace fuzz

// Every form, so that none falls back to the standard library's allocator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) { return TakeOrThrow(n, 0); }
void* operator new[](std::size_t n) { return TakeOrThrow(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Take(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Take(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return TakeOrThrow(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return TakeOrThrow(n, std::size_t(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Take(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Take(n, std::size_t(a));
}
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete(void* p, std::align_val_t) noexcept { Give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Give(p); }
#pragma GCC diagnostic pop
