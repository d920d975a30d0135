"""gaussian_loglik's value through quorvel_solve's methods (F the shift by one, p = q = 1)."""

import numpy as np

from . import _batch
from ._checks import number_array
from ._operator import row_compressed

# The order from which "auto" takes the superfast steps (the engine's superfast_crossover).
SUPERFAST_CROSSOVER = 4096


def takes_solve(F, p, q, method):
    """Whether gaussian_loglik's value goes through quorvel_solve: "superfast" (F the shift by
    one, p = q = 1, else ValueError), or "auto" on such a system of order >= the crossover."""
    if method == "schur":
        return False
    from ._solve import method_code, shift_of
    method_code(method)
    if method == "pivoted":
        raise ValueError("gaussian_loglik takes method 'auto', 'schur' or 'superfast'")
    op = row_compressed(F)
    toeplitz = shift_of(op) == 1 and p == 1 and q == 1
    if method == "superfast" and not toeplitz:
        raise ValueError("method 'superfast' needs F the shift by one and p = q = 1")
    return toeplitz and (method == "superfast" or op.n >= SUPERFAST_CROSSOVER)


def solve_loglik(F, G, p, q, y, method, threads, check_finite, return_growth):
    """l = −½(yᵀR⁻¹y + log det R + n log 2π) (complex: −(yᴴR⁻¹y + log det R + n log π)) from
    quorvel_solve's quadratic forms and log-determinant; LinAlgError for an R not definite."""
    from ._solve import raise_failures, solve_slices, warn_from_trust
    op = row_compressed(F)
    n = op.n
    G = number_array(G, "G")
    y = number_array(y, "y")
    B, vectors = _batch.right_hand_sides(y, G.ndim, n, "y")
    lead = _batch.broadcast_lead(G, B, "y")
    out = solve_slices(op, np.broadcast_to(G, lead + G.shape[-2:]), p, q,
                       np.broadcast_to(B, lead + B.shape[-2:]), method=method, threads=threads,
                       want_inertia=True, want_quad=True, check_finite=check_finite)
    raise_failures(out, method)
    indefinite = np.flatnonzero(out["inertia"][:, 1] != 0)
    if indefinite.size:
        where = np.unravel_index(int(indefinite[0]), lead) if lead else None
        raise np.linalg.LinAlgError("R is not positive definite"
                                    + (f" (slice {tuple(int(i) for i in where)})" if lead else ""))
    warn_from_trust(out, "gaussian_loglik")
    complex_ = np.iscomplexobj(G) or np.iscomplexobj(B)
    quad, logdet = out["quad"], out["logdet"][:, None]
    ll = (-(quad + logdet + n * np.log(np.pi)) if complex_
          else -0.5 * (quad + logdet + n * np.log(2 * np.pi)))
    growth = out["trust"]["growth"]
    if vectors:
        ll = ll[:, 0]
    if lead:
        ll, growth = ll.reshape(lead + ll.shape[1:]), growth.reshape(lead)
    else:
        ll, growth = (float(ll[0]) if vectors else ll[0]), growth[0]
    return (ll, growth) if return_growth else ll
