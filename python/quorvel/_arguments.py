"""The arguments every function over a generator shares: G against F, p and q, the errors policy,
the thread count, and F's values as the real or the complex engine takes them."""

import numpy as np

from ._checks import UINT32_MAX, integer, number_array
from ._threads import engine_count, resolve

POLICIES = ("raise", "nan")


def generator(op, G, p, q):
    """(G as an array of shape (..., n, p + q), p, q) checked against the operator's n."""
    n = op.n
    G = number_array(G, "G")
    if G.ndim < 2:
        raise ValueError(f"G must be at least 2-D, (..., n, p + q), got an array of shape {G.shape}")
    if G.shape[-2] != n:
        raise ValueError(f"G must have n = {n} rows (the order of F), got shape {G.shape}")
    width = G.shape[-1]
    if width == 0:
        raise ValueError(f"G must have at least one column, got shape {G.shape}")
    p = integer(p, "p", 0)
    q = integer(q, "q", 0)
    if p + q != width:
        raise ValueError(f"p + q = {p + q} does not match the {width} columns of G")
    if n * width > UINT32_MAX:
        raise ValueError(f"G is too large: n·(p+q) = {n * width} exceeds 2**32 - 1")
    return G, p, q


def batch_settings(op, errors, threads, check_finite):
    """(slices at once, the engine's threads for a single slice) of the call, after checking
    `errors` and, with check_finite, F's values."""
    if errors not in POLICIES:
        raise ValueError(f"errors must be 'raise' or 'nan', got {errors!r}")
    workers, single = resolve(threads), engine_count(threads)
    if check_finite and not np.isfinite(op.vals).all():
        raise ValueError("F holds NaN or infinity (check_finite=False lets them through)")
    return workers, single


def engine_values(op, complex_):
    """(vals_re, vals_im) of F for the engine: vals_im None selects the real one."""
    if not complex_:
        return np.ascontiguousarray(op.vals, dtype=np.float64), None
    vals = np.asarray(op.vals, dtype=np.complex128)
    return np.ascontiguousarray(vals.real), np.ascontiguousarray(vals.imag)
