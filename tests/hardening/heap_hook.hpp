// A replacement of the process heap for hardening tests (normal build only: it cannot live beside
// AddressSanitizer, which owns malloc itself).
//
// The test executable defines malloc, free, calloc, realloc, the aligned allocators and the global
// operator new/delete; each forwards to glibc's own allocator (__libc_malloc, ...).  Allocations
// whose immediate caller lies in one of the watched libraries (the engine, the plug-in) are
// "counted": they are numbered 1, 2, ... from the last heap_reset(), and each can be
//   - refused (the k-th counted allocation returns null, or throws std::bad_alloc for new),
//   - placed flush against an inaccessible page, after its last byte or before its first,
// and the counted blocks still live are tracked, so that a test can tell whether a call leaked.
#pragma once

#include <cstddef>

namespace hardening {

enum class Guard { none, after, before };

// Watches allocations made directly by code of the loaded library whose file name contains `name`
// (for instance "libquorvel"); false when no loaded library matches.  Call again after a dlopen.
bool heap_watch(const char *name);

// Forgets every watched library.
void heap_unwatch_all();

// Starts a new numbering of counted allocations, with no failure and no guard.
void heap_reset();

// The k-th counted allocation after the last heap_reset() fails (k >= 1); 0: none fails.
void heap_fail_at(long k);

// Every counted allocation from now on is placed against an inaccessible page.
void heap_guard(Guard side);

struct HeapLog {
    long counted;        // counted allocations since heap_reset()
    long refused;        // of those, how many were refused
    long live;           // counted blocks not yet freed
    std::size_t largest; // the largest size a counted allocation asked for
    std::size_t last;    // the size the most recent counted allocation asked for
};
HeapLog heap_log();

} // namespace hardening
