// The commands that factor a matrix from files: every argument checked and every input read
// first, then one call of ldl_gs, the factor checked, the figures printed, the results written.
#pragma once

#include "threads.hpp"

#include <optional>
#include <string>

namespace ldlgs {

struct Options {
    std::string L, d;                  // result files; empty: not written
    bool check = false;                // print the scaled residual and the growth
    std::optional<double> check_limit; // with check: a residual above it ends with status 3
    Threads threads;                   // of the recursion
};

// ldlgs factor F G P Q [M]
int factor(const std::string &F_path, const std::string &G_path, const std::string &P,
           const std::string &Q, const std::optional<std::string> &M, const Options &options);

// ldlgs toeplitz C [M]: F = the down-shift, G the generator of the Toeplitz matrix
int toeplitz(const std::string &C_path, const std::optional<std::string> &M, const Options &options);

// ldlgs block-toeplitz T [M]: F = the block shift, G the generator of the block Toeplitz matrix
// with first block row T (first block column with `column`)
enum class BlockGiven { first_row, first_column };
int block_toeplitz(const std::string &T_path, BlockGiven given, const std::optional<std::string> &M,
                   const Options &options);

} // namespace ldlgs
