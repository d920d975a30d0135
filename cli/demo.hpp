// ldlgs demo: a built-in indefinite Toeplitz matrix through ldl_gs, beside a dense LDL^T.
#pragma once

namespace ldlgs {

struct DemoOptions {
    int n = 2000;
    int dense_threads = 1; // BLAS threads for the dense comparison
};

int demo(const DemoOptions &options);

} // namespace ldlgs
