// The matrix R that a checker's command line names, in the words of the tool's commands:
//
//   factor F G p q ...     R - F R F^H = G J G^H
//   toeplitz C ...         the Hermitian Toeplitz matrix with first column C
//   block-toeplitz T ...   the Hermitian block Toeplitz matrix with first block row T
//
// followed by the files the checker holds against R.
#pragma once

#include "dense_reference.hpp"
#include "matrix_market.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace reference {

struct Named {
    Dense R;
    bool complex = false; // F, G, C or T complex
    int next = 0;         // argv index of the first file after R's arguments
};

inline bool is_complex(const ldlgs::Variable &v) {
    return std::visit([](const auto &m) { return m.complex; }, v);
}

// R from argv[1...] when argv[1] is one of the modes and exactly `files` arguments follow it
inline std::optional<Named> named_matrix(int argc, char **argv, int files) {
    using ldlgs::mm::read;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "factor" && argc == 6 + files) {
        const ldlgs::Variable F = read(argv[2]), G = read(argv[3]);
        const std::size_t p = std::strtoul(argv[4], nullptr, 10);
        return Named{displacement_solution(dense(F), dense(G), p), is_complex(F) || is_complex(G), 6};
    }
    if ((mode == "toeplitz" || mode == "block-toeplitz") && argc == 3 + files) {
        const ldlgs::Variable first = read(argv[2]);
        const Dense R = mode == "toeplitz" ? toeplitz(dense(first)) : block_toeplitz(dense(first));
        return Named{R, is_complex(first), 3};
    }
    return std::nullopt;
}

// The whole of a checker: R from the command line, then check(R, complex, file, file) on the two
// files after it.  Exit status 0 when the check holds, 1 when not, 2 for a usage or file error.
template <class Check>
int run_checker(int argc, char **argv, const char *name, const char *usage, Check check) {
    try {
        using ldlgs::mm::read;
        if (const auto named = named_matrix(argc, argv, 2))
            return check(named->R, named->complex, read(argv[named->next]), read(argv[named->next + 1])) ? 0 : 1;
        std::fprintf(stderr, "usage: %s %s\n", name, usage);
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 2;
    }
}

} // namespace reference
