// SPDX-License-Identifier: GPL-3.0-or-later
// Memory of tens of megabytes in large pages where the system offers them:
// the packer's randomly addressed tables (the match finder's tree, the coded
// data stream), where a walk through several megabytes otherwise spends much
// of its time on address translation misses, and whole files read or written
// at once, which then fault in once per 2 MB instead of once per 4 KB (a
// fault costs about 10 microseconds on a virtual machine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zavex {

inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Asks for large pages for the whole large pages inside [p, p + n) of memory
// already allocated (a std::vector's, say). A hint only.
inline void adviseLargePages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t from = (at + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t to = (at + n) & ~(kLargePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

template <class T> struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <class U> LargePageAllocator(const LargePageAllocator<U>&) {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kLargePage) return static_cast<T*>(::operator new(bytes));
        // Whole large pages, aligned to one.
        const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
        void* p = ::operator new (rounded, std::align_val_t{kLargePage});
        adviseLargePages(p, rounded);
        return static_cast<T*>(p);
    }

    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) < kLargePage) {
            ::operator delete(p);
        } else {
            ::operator delete (p, std::align_val_t{kLargePage});
        }
    }

    // Elements made without a value are left as they are: a table of tens of
    // megabytes is written before it is read, and clearing it first would
    // cost as much as writing it.
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }

    template <class U> bool operator==(const LargePageAllocator<U>&) const { return true; }
};

template <class T> using LargeVector = std::vector<T, LargePageAllocator<T>>;

} // namespace zavex
