// The engines the scaling tables time, each as one call on the generator (real or complex) with a
// thread count: this build's exports, and an earlier build's library loaded beside it, so that
// before and after run in one process on the same data.  A build without the threaded exports
// chooses its threads itself and reads QUORVEL_THREADS for them; it is set around each of its
// calls.
#pragma once

#include "problems.hpp"

#include <cstdint>
#include <string>

namespace bench {

using real_driver = std::int32_t (*)(const std::int32_t *, const std::int32_t *, const double *,
                                     double *, std::uint32_t, std::uint32_t, std::uint32_t,
                                     std::uint32_t, double *, double *);
using real_threaded_driver = std::int32_t (*)(const std::int32_t *, const std::int32_t *,
                                              const double *, double *, std::uint32_t,
                                              std::uint32_t, std::uint32_t, std::uint32_t,
                                              double *, double *, std::uint32_t);
using complex_driver = std::int32_t (*)(const std::int32_t *, const std::int32_t *, const double *,
                                        const double *, double *, std::uint32_t, std::uint32_t,
                                        std::uint32_t, std::uint32_t, double *, double *, double *);
using complex_threaded_driver = std::int32_t (*)(const std::int32_t *, const std::int32_t *,
                                                 const double *, const double *, double *,
                                                 std::uint32_t, std::uint32_t, std::uint32_t,
                                                 std::uint32_t, double *, double *, double *,
                                                 std::uint32_t);

struct engine {
    std::string name;
    real_driver alone = nullptr;             // the caller's thread alone
    real_threaded_driver threaded = nullptr; // threads on request (null: QUORVEL_THREADS)
    complex_driver complex_alone = nullptr;
    complex_threaded_driver complex_threaded = nullptr;

    // all n steps on G (overwritten), into L (complex: L and Li) and d; threads = 1: the caller's
    // thread alone, 0: as many as the engine chooses
    std::int32_t call(const problem &P, double *G, double *L, double *Li, double *d,
                      unsigned threads) const;
};

engine this_build();
// the same calls with the row sums of |L|^2 made beside L (quorvel_*_ldl_gs_ex)
engine this_build_with_sums();
// the same calls with the peak of L, and the row sums only for a d of both signs
// (quorvel_*_ldl_gs_peak)
engine this_build_with_peak();
// the library at `path`, or exit with the loader's message
engine earlier_build(const std::string &path);

// wall and processor time (every thread of the process) of one call
struct times {
    double wall = 0.0, cpu = 0.0;
};
times time_call(const engine &E, const problem &P, double *G, double *L, double *Li, double *d,
                unsigned threads, std::int32_t *code);

} // namespace bench
