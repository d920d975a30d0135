// The replacement allocator behind heap_watch.hpp.  A block belongs to the object whose code made
// the call, read from the return address, so nothing has to be hooked inside the plug-in.
#include "heap_watch.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#ifndef HEAP_WATCH_OFF
#include <link.h>

extern "C" {
// glibc's allocator under its internal names. The replacements below have to call these: a plain
// malloc from here would land in this file again and recurse.
void *__libc_malloc(std::size_t) noexcept;
void *__libc_calloc(std::size_t, std::size_t) noexcept;
void *__libc_realloc(void *, std::size_t) noexcept;
void __libc_free(void *) noexcept;
}

namespace {

struct range {
    std::uintptr_t lo = 0, hi = 0;
};
constexpr int max_ranges = 8;
struct object {
    range code[max_ranges];
    int count = 0;
    const char *part = nullptr;
    bool contains(const void *a) const {
        const auto x = reinterpret_cast<std::uintptr_t>(a);
        for (int k = 0; k < count; ++k)
            if (x >= code[k].lo && x < code[k].hi) return true;
        return false;
    }
};
object plugin, engine;
bool failing_plugin = false, failing_engine = false;
int taken = 0;
constexpr int max_blocks = 64;
void *blocks[max_blocks]; // the plug-in's live blocks

// Both names are tried on each loaded object, and a match appends its executable segments until
// max_ranges are held. Returning 0 lets dl_iterate_phdr go on to the next object.
int find_segments(dl_phdr_info *info, std::size_t, void *) {
    for (object *o : {&plugin, &engine}) {
        if (o->part == nullptr || std::strstr(info->dlpi_name, o->part) == nullptr) continue;
        for (int k = 0; k < info->dlpi_phnum && o->count < max_ranges; ++k) {
            const ElfW(Phdr) &h = info->dlpi_phdr[k];
            if (h.p_type != PT_LOAD || !(h.p_flags & PF_X)) continue;
            // p_vaddr is relative to the load base, so dlpi_addr is added to make it comparable
            // with a return address; hi is one past the last byte, as contains() expects.
            o->code[o->count++] = {info->dlpi_addr + h.p_vaddr, info->dlpi_addr + h.p_vaddr + h.p_memsz};
        }
    }
    return 0;
}

// nullptr when the caller's request is to fail; otherwise records the plug-in's block
void *note(void *block, const void *caller) {
    if (block != nullptr && plugin.contains(caller)) {
        ++taken;
        // With all 64 slots in use the block still counts in taken but is not remembered, so
        // live() stops at 64.
        for (void *&b : blocks)
            if (b == nullptr) {
                b = block;
                break;
            }
    }
    return block;
}

bool refuse(const void *caller) {
    return (failing_plugin && plugin.contains(caller)) || (failing_engine && engine.contains(caller));
}

// Runs whoever the caller is, so a block the plug-in took also leaves the table when other code
// releases it.
void forget(void *block) {
    if (block == nullptr) return;
    for (void *&b : blocks)
        if (b == block) b = nullptr;
}

} // namespace

extern "C" {

void *malloc(std::size_t size) noexcept {
    // Read in the exported function itself, where level 0 is the address malloc returns to and so
    // lies in the code that asked for the block.
    const void *caller = __builtin_return_address(0);
    if (refuse(caller)) return nullptr;
    return note(__libc_malloc(size), caller);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
    const void *caller = __builtin_return_address(0);
    if (refuse(caller)) return nullptr;
    return note(__libc_calloc(count, size), caller);
}

void *realloc(void *block, std::size_t size) noexcept {
    const void *caller = __builtin_return_address(0);
    // Refusing comes before forget(): the old block then stays valid and recorded, as C requires
    // of a failed realloc. A granted one counts once more in taken.
    if (refuse(caller)) return nullptr;
    forget(block);
    return note(__libc_realloc(block, size), caller);
}

void free(void *block) noexcept {
    forget(block);
    __libc_free(block);
}

}

namespace heap_watch {

bool available() { return true; }

// Sees only objects loaded by now, so the plug-in must be open before this call. Starting from
// fresh objects drops the ranges of an earlier call.
void watch(const char *plugin_part, const char *engine_part) {
    plugin = object{};
    engine = object{};
    plugin.part = plugin_part;
    engine.part = engine_part;
    dl_iterate_phdr(find_segments, nullptr);
}

void reset() {
    failing_plugin = failing_engine = false;
    taken = 0;
    for (void *&b : blocks) b = nullptr;
}

int allocations() { return taken; }

int live() {
    int n = 0;
    for (void *b : blocks) n += b != nullptr;
    return n;
}

void fail_plugin() { failing_plugin = true; }
void fail_engine() { failing_engine = true; }

} // namespace heap_watch

#else // sanitizers: their allocator stays in place

namespace heap_watch {
bool available() { return false; }
void watch(const char *, const char *) {}
void reset() {}
int allocations() { return 0; }
int live() { return 0; }
void fail_plugin() {}
void fail_engine() {}
} // namespace heap_watch

#endif
