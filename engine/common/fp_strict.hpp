// Refuses a compilation whose floating-point flags could change a rounding of the engine.
//
// Results are promised bit for bit in the stated order of arithmetic: no reassociation, no fused
// multiply-add.  -ffast-math announces itself through __FAST_MATH__.  Contraction has no macro of
// its own, so the one place that sets -ffp-contract=off (the quorvel_fp_strict target of the
// build, and the pip build's flags) also defines QUORVEL_FP_CONTRACT_OFF beside it.
#pragma once

#if defined(__FAST_MATH__)
#error "quorvel: built with -ffast-math, which reorders the stated arithmetic"
#endif
#if !defined(QUORVEL_FP_CONTRACT_OFF)
#error "quorvel: built without -ffp-contract=off (and QUORVEL_FP_CONTRACT_OFF), which may fuse a*b+c"
#endif
