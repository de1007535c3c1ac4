// Memory for the packer's large, randomly addressed tables (the match
// finder's tree, the coded data stream): asked of the system in large pages
// where it offers them, since a walk through a tree of several megabytes
// otherwise spends much of its time on address translation misses.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zavex::packer {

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
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it, ordinary pages
#endif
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

    template <class U> bool operator==(const LargePageAllocator<U>&) const {
        return true;
    }

private:
    static constexpr std::size_t kLargePage = std::size_t{2} << 20;
};

template <class T> using LargeVector = std::vector<T, LargePageAllocator<T>>;

} // namespace zavex::packer
