// What the descriptor interface's files share: the engine's layout of F, the checked call, the
// batch pool and plain buffers.
#pragma once

#include "quorvel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quorvel::iface {

// A block of `count` T from malloc, freed with it; empty when the allocation failed.
template <class T> class buffer {
  public:
    buffer() = default;
    buffer(const buffer &) = delete;
    buffer &operator=(const buffer &) = delete;
    ~buffer() { std::free(p_); }
    // room for count values (at least one), the old contents dropped; false when not had
    bool reserve(std::size_t count) {
        if (count <= size_ && p_ != nullptr) return true;
        std::free(p_);
        size_ = 0;
        p_ = static_cast<T *>(std::malloc((count > 0 ? count : 1) * sizeof(T)));
        if (p_ != nullptr) size_ = count;
        return p_ != nullptr;
    }
    T *get() const { return p_; }

  private:
    T *p_ = nullptr;
    std::size_t size_ = 0;
};

// F in the engine's layout: counts per row, 1-based columns, values (im null for a real F).
struct engine_operator {
    buffer<int32_t> counts, cols;
    buffer<double> ones, zeros; // a shift's values; a real F's imaginary parts under a complex G
    const double *re = nullptr, *im = nullptr;
};

// F described by `F` for n rows into the engine's layout, its columns checked to lie below the
// diagonal (and within b diagonals of it for a banded F) unless `trust`.  Returns QUORVEL_OK,
// QUORVEL_INVALID (F refused) or QUORVEL_NO_MEMORY.
int32_t make_operator(const quorvel_operator *F, uint32_t n, bool complex, bool trust,
                      engine_operator &out);

// The options as the call reads them: the fields the caller's size covers, defaults elsewhere.
struct call_options {
    uint32_t threads = 0, errors = QUORVEL_ERRORS_STOP, stores = QUORVEL_STORES_BY_SIZE, flags = 0;
    const volatile int32_t *cancel = nullptr;
};

// The checks every descriptor call makes of F's descriptor, G, m and the options, in argument
// order; 0 when all pass, else the number of the argument refused.  n, w = p + q are then set.
int32_t check_common(const quorvel_operator *F, const quorvel_generator *G, uint32_t m,
                     const quorvel_options *options, call_options &o);

// Work one batch of slices is shared out as: each participant (the caller and the workers that
// join) calls run() once; run() takes slices until none are left.
struct batch_work {
    virtual void run() = 0;

  protected:
    ~batch_work() = default;
};

// run() on the caller's thread and on up to `helpers` workers of the process's pool at once,
// returning when every participant is done.  Workers that cannot be had are done without.
void run_on_pool(batch_work &work, unsigned helpers);

// the processors the calling thread may run on (at least 1)
unsigned processors();

// status {code, 0, step, 0, slice}
inline quorvel_status slice_status(int32_t code, uint32_t step, uint64_t slice) {
    return quorvel_status{code, 0, step, 0u, slice};
}

// The slices whose outcome decides the call: the code of the first (by index) that failed.
int32_t first_failure(const int32_t *codes, uint64_t count, uint64_t *slice);

} // namespace quorvel::iface
