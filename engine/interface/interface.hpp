// What the descriptor interface's files share: the engine's layout of F, the checked call, the
// batch pool and plain buffers.
#pragma once

#include "quorvel.h"

#include <atomic>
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
    uint32_t method = QUORVEL_METHOD_AUTO;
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

// slice s of G into g, column-major with ld n, as the drivers take it (and overwrite)
inline void copy_slice(const quorvel_generator *G, uint64_t s, double *g) {
    const std::size_t per = G->complex != 0 ? 2 : 1, n = G->n;
    const double *src = G->data + s * G->stride * per;
    for (uint32_t c = 0; c < G->p + G->q; ++c) {
        const double *from = src + c * G->ld * per;
        double *to = g + c * n * per;
        for (std::size_t e = 0; e < n * per; ++e) to[e] = from[e];
    }
}

// The workers that join the caller on a batch (threads: the options'), and the threads each
// slice's engine call runs on: a single slice runs on the engine's team, a batch's slices one
// per participant, each on its own thread.
inline unsigned batch_helpers(uint32_t threads, uint64_t batch) {
    if (batch <= 1) return 0;
    const uint64_t wanted = threads == 0 ? processors() : threads;
    return static_cast<unsigned>((wanted < batch ? wanted : batch) - 1);
}
inline uint32_t engine_threads(uint32_t threads, uint64_t batch) { return batch == 1 ? threads : 1; }

// status {code, 0, step, QUORVEL_DETAIL_NONE, slice}
inline quorvel_status slice_status(int32_t code, uint32_t step, uint64_t slice) {
    return quorvel_status{code, 0, step, QUORVEL_DETAIL_NONE, slice};
}

// What stopped a slice at step k: the J-norm of row k of the generator g (n rows, ld n, as the
// completed steps left it) in the drivers' order, one running sum of +|g(k,c)|^2 for c < p and
// -|g(k,c)|^2 after, |.|^2 = re*re + im*im; QUORVEL_DETAIL_NAN_PIVOT where it is NaN, else
// QUORVEL_DETAIL_ZERO_PIVOT (the drivers stop only at +-0 or NaN).
inline uint32_t breakdown_detail(const double *g, uint32_t n, uint32_t p, uint32_t q, bool complex,
                                 uint32_t k) {
    double s = 0.0;
    for (uint32_t c = 0; c < p + q; ++c) {
        const std::size_t at = k + std::size_t{c} * n;
        const double a2 = complex ? g[2 * at] * g[2 * at] + g[2 * at + 1] * g[2 * at + 1]
                                  : g[at] * g[at];
        s = c < p ? s + a2 : s - a2;
    }
    return s != s ? QUORVEL_DETAIL_NAN_PIVOT : QUORVEL_DETAIL_ZERO_PIVOT;
}


// The slices whose outcome decides the call: the code of the first (by index) that failed.
int32_t first_failure(const int32_t *codes, uint64_t count, uint64_t *slice);

// A batch's results are often fresh memory, and the kernel zeroes each 2 MiB page on its first
// write, in the thread that writes it: where neighbouring slices of one page go to different
// participants, they fault it at the same time and all but one wait for its zeroing.  So a
// participant claims consecutive slices whose results fill whole pages (two pages' worth) while
// much is left.  Claims shrink with what is left (guided: a share of the rest among the
// participants, claim_share of it per participant), down to one slice: a participant that joins
// late, or that the system preempts, then holds back the end by about a slice, not a claim.
constexpr uint64_t claim_bytes = uint64_t{4} << 20;
constexpr uint64_t claim_share = 4;

// slices that fill claim_bytes of results (>= 1): the most a claim takes
inline uint64_t slices_per_claim(uint64_t slice_bytes) {
    const uint64_t each = slice_bytes == 0 ? 1 : slice_bytes;
    return (claim_bytes + each - 1) / each;
}

// the slices a claim takes with `left` slices unclaimed (left >= 1): the participants' share of
// them, within the filling, at least one
inline uint64_t guided_claim(uint64_t left, unsigned participants, uint64_t filling) {
    const uint64_t share = left / (uint64_t{participants} * claim_share);
    const uint64_t claim = share < filling ? share : filling;
    return claim > 0 ? claim : 1;
}

// A participant's current claim: slices at..end-1 still to take.
struct claim_cursor {
    uint64_t at = 0, end = 0;
};

// What a call shares among the participants of its batch.  Claims are taken in index order and
// a claim's slices in order; under QUORVEL_ERRORS_STOP only a slice after the lowest-numbered
// failed one is skipped, so every slice before it runs and the call names the first failure.
template <class Out> struct slice_batch : batch_work {
    const engine_operator *F = nullptr;
    const quorvel_generator *G = nullptr;
    uint32_t m = 0;
    const Out *out = nullptr;
    call_options o;
    uint32_t engine_threads = 1;
    int32_t *codes = nullptr;
    uint64_t filling = 1;      // the most slices a claim takes
    unsigned participants = 1; // the caller and the workers asked for
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> lowest_failed{UINT64_MAX};

    // the next slice to run, or false when none is left
    bool take(claim_cursor &c, uint64_t &s) {
        if (c.at == c.end) {
            uint64_t first = next.load(std::memory_order_relaxed), end;
            do {
                if (first >= G->batch) return false;
                end = first + guided_claim(G->batch - first, participants, filling);
            } while (!next.compare_exchange_weak(first, end, std::memory_order_relaxed));
            c.at = first;
            c.end = end;
        }
        s = c.at++;
        return true;
    }
    // not to start: the cancel flag set, or under QUORVEL_ERRORS_STOP a slice before s failed
    bool skipped(uint64_t s) const {
        return (o.cancel != nullptr && *o.cancel != 0) ||
               (o.errors == QUORVEL_ERRORS_STOP && s > lowest_failed.load(std::memory_order_relaxed));
    }
    void record(const quorvel_status &st) {
        codes[st.slice] = st.code;
        if (out->status != nullptr) out->status[st.slice] = st;
        if (st.code == QUORVEL_OK || st.code == QUORVEL_CANCELLED) return;
        uint64_t low = lowest_failed.load(std::memory_order_relaxed);
        while (st.slice < low &&
               !lowest_failed.compare_exchange_weak(low, st.slice, std::memory_order_relaxed)) {
        }
    }
    // every slice through `slice`, each participant with its own scratch
    template <class Scratch, class Self> static void run_slices(Self &self) {
        Scratch w;
        claim_cursor c;
        for (uint64_t s; self.take(c, s);)
            self.record(self.skipped(s) ? slice_status(QUORVEL_CANCELLED, 0, s) : self.slice(s, w));
    }

  protected:
    ~slice_batch() = default;
};

// A call of the interface: its arguments checked (QUORVEL_INVALID with the argument in
// out->status[0]), F converted, then every slice through Work (a slice_batch) on the caller's
// thread and the pool's workers.  check(o) makes the call's own checks of the outputs and the
// rest after the common ones (0, or the argument refused); ready(work) sets what the call adds
// to its Work; slice_bytes is the bytes of results a slice writes.
template <class Work, class Check, class Ready>
int32_t run_checked_call(const quorvel_operator *F, const quorvel_generator *G, uint32_t m,
                         const decltype(Work::out) out, const quorvel_options *options,
                         Check check, Ready ready, uint64_t slice_bytes) {
    call_options o;
    int32_t argument = check_common(F, G, m, options, o);
    if (argument == 0 && out == nullptr) argument = 6;
    if (argument == 0) argument = check(o);
    engine_operator op;
    if (argument == 0 && G->batch > 0) {
        const int32_t made = make_operator(F, G->n, G->complex != 0,
                                           (o.flags & QUORVEL_TRUST_OPERATOR) != 0, op);
        if (made == QUORVEL_NO_MEMORY) return QUORVEL_NO_MEMORY;
        if (made == QUORVEL_INVALID) argument = 1;
    }
    if (argument != 0) {
        if (out != nullptr && out->status != nullptr)
            out->status[0] = quorvel_status{QUORVEL_INVALID, argument, 0, 0, 0};
        return QUORVEL_INVALID;
    }
    if (G->batch == 0) return QUORVEL_OK;
    buffer<int32_t> codes;
    if (!codes.reserve(G->batch)) return QUORVEL_NO_MEMORY;
    Work work;
    work.F = &op;
    work.G = G;
    work.m = m;
    work.out = out;
    work.o = o;
    work.codes = codes.get();
    work.engine_threads = engine_threads(o.threads, G->batch);
    ready(work);
    const unsigned helpers = batch_helpers(o.threads, G->batch);
    work.filling = slices_per_claim(slice_bytes);
    work.participants = helpers + 1;
    run_on_pool(work, helpers);
    uint64_t slice = 0;
    return first_failure(codes.get(), G->batch, &slice);
}

// run_checked_call with Work's static fits(out, G, m) as the call's check and its static
// slice_bytes(out, G, m)
template <class Work>
int32_t run_call(const quorvel_operator *F, const quorvel_generator *G, uint32_t m,
                 const decltype(Work::out) out, const quorvel_options *options) {
    const auto check = [&](const call_options &) { return Work::fits(out, G, m) ? 0 : 6; };
    const uint64_t bytes = out != nullptr && G != nullptr ? Work::slice_bytes(out, G, m) : 0;
    return run_checked_call<Work>(F, G, m, out, options, check, [](Work &) {}, bytes);
}

} // namespace quorvel::iface
