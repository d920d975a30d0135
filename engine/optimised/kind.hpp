// The number-kind interface: what real_kind.hpp and complex_kind.hpp give the generic step, pass
// and phases (step.hpp, phase_ops.hpp, schur_steps.hpp), which only order a kind's kernels.  Each
// kernel performs, for each row, exactly the operations of the stated algorithm in their order;
// what the processor adds (vectors, streams) it reaches through processor.hpp.
//
// A kind K provides:
//   types and constants
//     elem                      one entry of G (double, or cplx: two doubles, real part first)
//     rotation                  one step's OD rotation (its d, complex: and its phase factor c)
//     planes                    doubles per entry, and arrays of L (1, or 2: re and im)
//     column_is_plane           a column of G is already an array of L
//     stream_from               a factor of at least this many doubles is streamed past the caches
//     pair_without_rotation     p = q = 1 takes the pair sweep also in a step without rotation
//     steps_in_one_sweep        p = q = 1 with the down-shift may take a whole step in one sweep
//                               (then also shift_sweeps(), reflect_pair, keeps_own_zeros and
//                               shift_rows(shift_sweep, ...))
//     householder_first/_last   the exported builders of the positive and the negative part
//   one row (the step's plan)
//     elems(G)                  G as entries
//     jnorm(G, p, q, n, i)      the J-norm of row i
//     householder_input(g)      the builder's input from row i's entry (complex: its conjugate)
//     width_one_vector(x, v)    a part of one entry's vector without the builder, where exact
//     abs2(v), set_unit(v)      v's term of s = v^H v; v = 1 (the empty part's vector)
//     plan_rotation(X0, Y0, R)  the rotation that annihilates Y0 against X0; false: none needed
//     od(...)                   the OD update of one pair
//     keeps_zeros(pos, neg, rotate, R)  whether the step maps rows of +0 onto +0
//   blocks of rows (the passes)
//     reflect<reciprocal>(G, n, b, len, part)   one part reflection over a block
//     od_rows(X, Y, len, R)     the OD update of column X against column Y over a block
//     gather(pivot, out, len)   the pivot's rows into the planes of L
//     fused_pair(G, n, b, len, work, out, to_out)   p = q = 1: both reflections and the rotation
//                                                   in one sweep
//     vector_pair(G, n, b, len, work, out, to_out)  the same in the processor's vectors with L
//                                                   and its zeros from inside the loop; false,
//                                                   with nothing done, where it cannot
//     x_part(work), y_part(work)                    the parts of the pivot's column and the other
//   the product with F
//     zero(), shifted(z, f, k), add_term(s, z, f, k), join(w, r), split(z, w, r)
//                               0; 0 + z f(k); s + z f(k); an entry from planes and back
#pragma once

#include "complex_kind.hpp"
#include "real_kind.hpp"
