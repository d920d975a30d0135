// The tool's own memory for a factor: n*m doubles per part from the library's allocator of L
// (uninitialised, on huge pages where the system grants them, first touched on several threads).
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
// when real) point to n*m doubles each, their pages first touched on up to `threads` threads.
// Throws std::bad_alloc when the memory is not had.
class FactorMemory {
  public:
    FactorMemory(int n, int m, bool complex, unsigned threads = 1);
    double *re() const { return re_.get(); }
    double *im() const { return im_.get(); }
    // the factor, viewed and owning this memory
    Factor factor() &&;

  private:
    struct release {
        std::size_t doubles;
        void operator()(double *p) const;
    };
    int n_, m_;
    bool complex_;
    std::unique_ptr<double[], release> re_, im_;
};

} // namespace ldlgs
