// Arrays placed flush against an inaccessible page, so that reading or writing one element past
// either end faults at once.
#pragma once

#include "heap_hook.hpp"

#include <csignal>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace hardening {

// Names the run that is about to touch guarded memory: a fault then prints the name before the
// process dies, so a crash says which case it was.
inline char fault_label_text[256];
inline void fault_report(int sig) {
    const char head[] = "fault (guard page hit) in: ";
    (void)!write(2, head, sizeof head - 1);
    (void)!write(2, fault_label_text, std::strlen(fault_label_text));
    (void)!write(2, "\n", 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}
inline void fault_label(const std::string &what) {
    static const bool installed = [] {
        std::signal(SIGSEGV, fault_report);
        std::signal(SIGBUS, fault_report);
        return true;
    }();
    (void)installed;
    std::strncpy(fault_label_text, what.c_str(), sizeof fault_label_text - 1);
}

// `count` elements of T, their last byte right before a PROT_NONE page (Guard::after) or their
// first byte right behind one (Guard::before).  With Guard::none the whole mapping is
// inaccessible: any access at all faults.  count = 0 gives a pointer into the inaccessible page.
template <class T>
class Guarded {
public:
    Guarded(std::size_t count, Guard side) : count_(count) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t bytes = count * sizeof(T);
        const std::size_t pages = (bytes + page - 1) / page;
        len_ = (pages + 1) * page;
        void *m = mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<char *>(m);
        if (side == Guard::after) {
            mprotect(base_ + pages * page, page, PROT_NONE);
            ptr_ = reinterpret_cast<T *>(base_ + pages * page - bytes);
        } else {
            mprotect(base_, side == Guard::before ? page : len_, PROT_NONE);
            ptr_ = reinterpret_cast<T *>(base_ + page);
        }
    }
    Guarded(const std::vector<T> &v, Guard side) : Guarded(v.size(), side) {
        if (!v.empty()) std::memcpy(ptr_, v.data(), v.size() * sizeof(T));
    }
    ~Guarded() { munmap(base_, len_); }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;

    T *data() { return ptr_; }
    std::vector<T> copy() const { return std::vector<T>(ptr_, ptr_ + count_); }

private:
    std::size_t count_, len_ = 0;
    char *base_ = nullptr;
    T *ptr_ = nullptr;
};

} // namespace hardening
