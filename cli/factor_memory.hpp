// The tool's own memory for a factor: n*m doubles per part, uninitialised, on 2 MiB pages where
// the system grants them.
//
// The engine writes every entry of L, the zeros above the diagonal included, so the memory is
// not cleared first: a cleared std::vector had the kernel fault in and zero each 4 KiB page on
// one thread, and then the vector write it again, before the engine wrote it a third time
// (n = 8000, 512 MB: 460 ms of a 490 ms command, against the engine's 13 ms).
#pragma once

#include "matrix_view.hpp"

#include <cstddef>
#include <memory>

namespace ldlgs {

// L as a call leaves it: a view, and the memory the view points into.
struct Factor : MatrixView {
    std::shared_ptr<const void> storage;
};

// An n x m factor in fresh memory, real or complex, for the engine to write: re() and im() (null
// when real) point to n*m doubles each.  Throws std::bad_alloc when the memory is not had.
class FactorMemory {
  public:
    FactorMemory(int n, int m, bool complex);
    double *re() const { return re_.get(); }
    double *im() const { return im_.get(); }
    // One write to every page, shared among up to `threads` threads side by side (the values
    // written are zeros where the engine's own will stand).  The kernel provides and zeroes each
    // fresh page at its first write; the engine's threads write L in an order whose first
    // touches fall mostly on the head of its recursion, on the call's critical path.  Measured
    // for ldlgs toeplitz at n = 8000: 45.7 ms without, 33-37 ms with 12 threads; n = 4000: 18.5
    // against 13.4-16.3 ms.
    void first_touch(unsigned threads);
    // the factor, viewed and owning this memory
    Factor factor() &&;

  private:
    // frees a part of `bytes`, a large one after giving its pages back on several threads
    struct release {
        std::size_t bytes; // zero in a pointer made empty
        void operator()(double *p) const;
    };
    std::size_t bytes() const;
    int n_, m_;
    bool complex_;
    std::unique_ptr<double[], release> re_, im_;
};

} // namespace ldlgs
