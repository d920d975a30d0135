// The heap replacement of heap_hook.hpp.  Nothing in here may allocate from the heap: it runs
// inside malloc.  Tables are fixed arrays; the mappings of guarded blocks come from mmap.
#include "heap_hook.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <link.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
// glibc's own entry points. Calling plain malloc or free from in here would come back to alloc or
// release and spin on the lock already held.
void *__libc_malloc(std::size_t);
void __libc_free(void *);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
}

namespace hardening {
namespace {

struct Range {
    std::uintptr_t lo, hi;
};

// ptr is the key find_block looks for, base and maplen are what munmap needs, and size tells
// resize how much there is to copy.
struct Block { // a block placed against an inaccessible page
    char *base;
    std::size_t maplen;
    void *ptr;
    std::size_t size;
};

// What a full table does: add_ranges skips further segments, place returns null, and live stops
// recording, so its count stays at 4096.
constexpr int kRanges = 32, kBlocks = 256, kLive = 4096;

Range ranges[kRanges];
int nranges = 0;
Block blocks[kBlocks];
int nblocks = 0;
void *live[kLive];
int nlive = 0;

// Requests are numbered from 1, so fail_at = 0 matches none and means no refusal.
long counted = 0, refused = 0, fail_at = 0;
std::size_t largest = 0, last = 0;
Guard guard = Guard::none;

std::atomic_flag busy = ATOMIC_FLAG_INIT;
// Not recursive: whoever holds it must not call alloc, release, resize or aligned. place,
// find_block, forget_live, refuse and counted_alloc take no lock and rely on their caller holding
// it.
struct Lock {
    Lock() {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Lock() { busy.clear(std::memory_order_release); }
};

// The test is on the code that made the call directly, by its return address; hi is exclusive.
bool watched(const void *caller) {
    const auto a = reinterpret_cast<std::uintptr_t>(caller);
    for (int k = 0; k < nranges; ++k)
        if (a >= ranges[k].lo && a < ranges[k].hi) return true;
    return false;
}

// `size` bytes ending exactly at an inaccessible page (after) or starting right behind one (before)
void *place(std::size_t size, Guard side) {
    if (nblocks == kBlocks) return nullptr;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 24 bytes give pages = 1 and maplen = 8192: ptr is base + 4072 for
    // after and base + 4096 for before. In the after case the alignment follows from size, so a
    // multiple of 8 stays aligned for doubles.
    const std::size_t pages = (size + page - 1) / page;
    const std::size_t maplen = (pages + 1) * page;
    void *m = mmap(nullptr, maplen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    char *base = static_cast<char *>(m);
    char *ptr;
    if (side == Guard::after) {
        mprotect(base + pages * page, page, PROT_NONE);
        ptr = base + pages * page - size;
    } else {
        mprotect(base, page, PROT_NONE);
        ptr = base + page;
    }
    blocks[nblocks++] = Block{base, maplen, ptr, size};
    return ptr;
}

// The index holds only until a block is removed, since removal moves the last entry into the gap.
int find_block(const void *ptr) {
    for (int k = 0; k < nblocks; ++k)
        if (blocks[k].ptr == ptr) return k;
    return -1;
}

// Called for each non-null pointer released, watched or not, so one that is not in the table is
// simply ignored.
void forget_live(const void *ptr) {
    for (int k = 0; k < nlive; ++k)
        if (live[k] == ptr) {
            live[k] = live[--nlive];
            return;
        }
}

// Numbers one counted request; true when it is to be refused.
bool refuse(std::size_t size) {
    // Counting comes before the comparison: with fail_at = 2 the first request passes, the second
    // is refused and the third passes again. A refused request still enters counted, last and
    // largest.
    ++counted;
    last = size;
    if (size > largest) largest = size;
    if (fail_at != 0 && counted == fail_at) {
        ++refused;
        return true;
    }
    return false;
}

void *counted_alloc(std::size_t size, bool zero) {
    if (refuse(size)) return nullptr;
    // The guarded path needs no zeroing for calloc, because a fresh anonymous mapping is already
    // zero.
    void *p = guard != Guard::none ? place(size, guard)
                                   : (zero ? __libc_calloc(1, size) : __libc_malloc(size));
    if (p != nullptr && nlive < kLive) live[nlive++] = p;
    return p;
}

// The caller's address is passed in because a return address taken here would point into this file
// and never into a watched library.
void *alloc(std::size_t size, bool zero, const void *caller) {
    Lock lock;
    if (watched(caller)) return counted_alloc(size, zero);
    return zero ? __libc_calloc(1, size) : __libc_malloc(size);
}

// Looks the block up by address, whoever frees it: a guarded one was never glibc's and must be
// unmapped, the rest go to __libc_free.
void release(void *ptr) {
    if (ptr == nullptr) return;
    Lock lock;
    forget_live(ptr);
    const int k = find_block(ptr);
    if (k < 0) {
        __libc_free(ptr);
        return;
    }
    munmap(blocks[k].base, blocks[k].maplen);
    blocks[k] = blocks[--nblocks];
}

void *resize(void *ptr, std::size_t size, const void *caller) {
    // Must come before the lock, which alloc takes itself.
    if (ptr == nullptr) return alloc(size, false, caller);
    Lock lock;
    const int k = find_block(ptr);
    const bool count = watched(caller);
    // glibc can resize in place only if the block is its own and the new one is not to be guarded.
    if (k < 0 && !(count && guard != Guard::none)) {
        // A refused realloc leaves the old block valid and still listed as live, as the standard
        // asks.
        if (count && refuse(size)) return nullptr;
        void *p = __libc_realloc(ptr, size);
        if (p != nullptr) {
            forget_live(ptr);
            if (count && nlive < kLive) live[nlive++] = p;
        }
        return p;
    }
    // a guarded block, or a block to be guarded: move it
    void *p = count ? counted_alloc(size, false) : __libc_malloc(size);
    if (p == nullptr) return nullptr;
    const std::size_t old = k >= 0 ? blocks[k].size : size; // size of an unguarded block unknown
    std::memcpy(p, ptr, old < size ? old : size);
    forget_live(ptr);
    if (k >= 0) {
        // k is still right: counted_alloc may have appended to blocks but removed nothing.
        munmap(blocks[k].base, blocks[k].maplen);
        blocks[k] = blocks[--nblocks];
    } else {
        __libc_free(ptr);
    }
    return p;
}

// Counted, refused and recorded like other requests, but served by __libc_memalign even while a
// guard side is set.
void *aligned(std::size_t alignment, std::size_t size, const void *caller) {
    Lock lock;
    if (watched(caller)) {
        if (refuse(size)) return nullptr;
        void *p = __libc_memalign(alignment, size);
        if (p != nullptr && nlive < kLive) live[nlive++] = p;
        return p;
    }
    return __libc_memalign(alignment, size);
}

struct Search {
    const char *name;
    int found;
};

// Runs once per loaded module; returning 0 keeps the walk going. Only executable segments are
// taken, since return addresses lie in code.
int add_ranges(struct dl_phdr_info *info, std::size_t, void *data) {
    auto *s = static_cast<Search *>(data);
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, s->name) == nullptr) return 0;
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[k];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0 || nranges == kRanges) continue;
        const std::uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
        ranges[nranges++] = Range{lo, lo + ph.p_memsz};
        ++s->found;
    }
    return 0;
}

} // namespace

// Matches any module whose path contains name, and adds to the ranges already watched. Callers
// should check the result: without a range nothing is counted and no refusal happens.
bool heap_watch(const char *name) {
    Search s{name, 0};
    dl_iterate_phdr(add_ranges, &s);
    return s.found > 0;
}

void heap_unwatch_all() {
    Lock lock;
    nranges = 0;
}

// Keeps the watched ranges and the table of guarded blocks, which release still needs to unmap
// blocks handed out earlier. Blocks allocated before the reset no longer count as live.
void heap_reset() {
    Lock lock;
    counted = refused = fail_at = 0;
    largest = last = 0;
    guard = Guard::none;
    nlive = 0;
}

void heap_fail_at(long k) {
    Lock lock;
    fail_at = k;
}

void heap_guard(Guard side) {
    Lock lock;
    guard = side;
}

HeapLog heap_log() {
    Lock lock;
    return HeapLog{counted, refused, nlive, largest, last};
}

} // namespace hardening

using hardening::alloc;
using hardening::aligned;
using hardening::release;
using hardening::resize;

extern "C" {

// The return address is taken in each public function itself, where level 0 is the code that asked
// for memory.
void *malloc(std::size_t size) { return alloc(size, false, __builtin_return_address(0)); }
void free(void *ptr) { release(ptr); }
void *calloc(std::size_t count, std::size_t size) {
    // Without this the product could wrap: with 64-bit sizes, 2^61 + 1 elements of 8 bytes would
    // ask for just 8. Such a request is turned down before it is counted.
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
    return alloc(count * size, true, __builtin_return_address(0));
}
void *realloc(void *ptr, std::size_t size) { return resize(ptr, size, __builtin_return_address(0)); }
void *memalign(std::size_t alignment, std::size_t size) {
    return aligned(alignment, size, __builtin_return_address(0));
}
void *aligned_alloc(std::size_t alignment, std::size_t size) {
    return aligned(alignment, size, __builtin_return_address(0));
}
int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    void *p = aligned(alignment, size, __builtin_return_address(0));
    // On failure *out is left as it was.
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"

void *operator new(std::size_t size) {
    void *p = alloc(size, false, __builtin_return_address(0));
    // The lock is already released here, which matters because throwing may itself call malloc.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void *operator new[](std::size_t size) {
    void *p = alloc(size, false, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return alloc(size, false, __builtin_return_address(0));
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return alloc(size, false, __builtin_return_address(0));
}
void *operator new(std::size_t size, std::align_val_t al) {
    void *p = aligned(static_cast<std::size_t>(al), size, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void *operator new[](std::size_t size, std::align_val_t al) {
    void *p = aligned(static_cast<std::size_t>(al), size, __builtin_return_address(0));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
// Every form of delete can share release: the address alone finds the block, so size and alignment
// are not needed.
void operator delete(void *ptr) noexcept { release(ptr); }
void operator delete[](void *ptr) noexcept { release(ptr); }
void operator delete(void *ptr, std::size_t) noexcept { release(ptr); }
void operator delete[](void *ptr, std::size_t) noexcept { release(ptr); }
void operator delete(void *ptr, const std::nothrow_t &) noexcept { release(ptr); }
void operator delete[](void *ptr, const std::nothrow_t &) noexcept { release(ptr); }
void operator delete(void *ptr, std::align_val_t) noexcept { release(ptr); }
void operator delete[](void *ptr, std::align_val_t) noexcept { release(ptr); }
void operator delete(void *ptr, std::size_t, std::align_val_t) noexcept { release(ptr); }
void operator delete[](void *ptr, std::size_t, std::align_val_t) noexcept { release(ptr); }
