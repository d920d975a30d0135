// Large result buffers freed of late, kept for the next call that asks for the same size.
//
// A loop that drops each result before the next call asks for memory of the size it just gave
// back.  Returned to the system, that memory comes back as fresh pages, and each first touch is a
// fault in which the kernel (in a virtual machine, often the host) provides and zeroes a page:
// for L at n = 8000 that cost the call more than the engine's whole work.  Kept here, the pages
// stay resident and the next call writes them at the speed of memory.  The pool is bounded in
// bytes, serves exact sizes only (the buffers of a loop over one problem), hands out the most
// recent spare first, and is emptied for good at the interpreter's exit.
#ifndef QUORVEL_PY_SPARE_BUFFERS_HPP
#define QUORVEL_PY_SPARE_BUFFERS_HPP

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvel_py {

// What the pool may hold at once: two factors of n = 8000, or one and a half of n = 11585.
constexpr std::size_t spare_limit = std::size_t{1} << 30;

// Shared by every thread that frees or allocates a large buffer:
//   spares  (bytes, pointer) pairs, oldest first, under m
//   held    the sum of their bytes, under m; at most spare_limit
//   closed  set once at exit, under m: from then on nothing is kept
class spare_pool {
  public:
    // a spare of exactly `bytes`, now the caller's, or null
    void *take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(m);
        for (std::size_t k = spares.size(); k-- > 0;)
            if (spares[k].first == bytes) {
                void *p = spares[k].second;
                held -= bytes;
                spares.erase(spares.begin() + static_cast<std::ptrdiff_t>(k));
                return p;
            }
        return nullptr;
    }

    // p (of `bytes`, from malloc) kept, the oldest spares freed to make room; freed at once when
    // it alone exceeds the bound or the pool is closed
    void keep(void *p, std::size_t bytes) {
        std::vector<void *> drop;
        {
            std::lock_guard<std::mutex> lock(m);
            if (closed || bytes > spare_limit) {
                drop.push_back(p);
            } else {
                while (held + bytes > spare_limit) {
                    drop.push_back(spares.front().second);
                    held -= spares.front().first;
                    spares.erase(spares.begin());
                }
                spares.emplace_back(bytes, p);
                held += bytes;
            }
        }
        for (void *q : drop) std::free(q); // outside the lock: returning memory takes a while
    }

    // every spare freed: before an allocation that the system refused is tried again, and for
    // good (keep_none) at exit
    enum class after { keep_more, keep_none };
    void empty(after then = after::keep_more) {
        std::vector<std::pair<std::size_t, void *>> all;
        {
            std::lock_guard<std::mutex> lock(m);
            closed = closed || then == after::keep_none;
            all.swap(spares);
            held = 0;
        }
        for (const auto &s : all) std::free(s.second);
    }

    std::size_t bytes_held() {
        std::lock_guard<std::mutex> lock(m);
        return held;
    }

  private:
    std::mutex m;
    std::vector<std::pair<std::size_t, void *>> spares;
    std::size_t held = 0;
    bool closed = false;
};

// The process's one pool.  Never destroyed: NumPy may free a result's buffer after static
// destructors have run, and empty(keep_none) has emptied it by then.
inline spare_pool &spares() {
    static spare_pool *const pool = new spare_pool;
    return *pool;
}

} // namespace quorvel_py

#endif
