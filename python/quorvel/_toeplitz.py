"""Shortcuts for Hermitian Toeplitz matrices given by their first column c (first row conj(c)).

T[i, j] = c[i−j] on and below the diagonal and conj(c[j−i]) above it, the matrix that
scipy.linalg.solve_toeplitz(c, b) solves with.  Each shortcut builds the generator with
:func:`quorvel.toeplitz_generator` (F the down-shift, p = q = 1) and runs the general function;
c of shape (..., n) is a batch, with `errors` and `threads` as for the general functions.
"""

import math

import numpy as np

from . import _batch, _engine
from ._checks import number_array
from ._forward import _into, gaussian_loglik, out_array, slogdet
from ._factor import _operand
from ._generators import shift, toeplitz_generator
from ._loglik_methods import SUPERFAST_CROSSOVER
from ._operator import row_compressed
from ._solve import method_code, raise_failures, solve_slices, warn_from_trust


def _pair_generator(c, r):
    """(F, G, H) of the Toeplitz T with first column c and first row r (r[0] ignored), from
    quorvel_toeplitz_pair_generator: T − Z·T·Zᴴ = G·Hᴴ, G = [c, e₀], H = [e₀, conj(0, r₁, …)]."""
    c, r = number_array(c, "c"), number_array(r, "r")
    if c.ndim < 1 or c.shape[-1] < 1:
        raise ValueError(f"c must have shape (..., n) with n >= 1, got {c.shape}")
    if r.shape[-1:] != c.shape[-1:]:
        raise ValueError(f"r must have the length of c, {c.shape[-1]}, got shape {r.shape}")
    lead = np.broadcast_shapes(c.shape[:-1], r.shape[:-1])
    n = c.shape[-1]
    dtype = np.result_type(c.dtype, r.dtype, np.float64)
    slices = math.prod(lead)
    cs = np.ascontiguousarray(np.broadcast_to(c, lead + (n,)).reshape(slices, n), dtype=dtype)
    rs = np.ascontiguousarray(np.broadcast_to(r, lead + (n,)).reshape(slices, n), dtype=dtype)
    G = np.empty((slices, 2, n), dtype=dtype)
    H = np.empty((slices, 2, n), dtype=dtype)
    _engine.pair_generators(cs, rs, n, slices, dtype == np.complex128, G, H)
    as_generator = lambda X: np.swapaxes(X, -1, -2).reshape(lead + (n, 2))
    return shift(n), as_generator(G), as_generator(H)


def _toeplitz_system(c, r, method):
    """(op, G, H, p, q) of T: the Hermitian generator for r None, else the pair."""
    if r is None:
        F, G, p, q = toeplitz_generator(c)
        return row_compressed(F), G, None, p, q
    if method == "schur":
        raise ValueError("method 'schur' needs a Hermitian T (r None): the recursion factors "
                         "L·diag(d)·Lᴴ; a general T takes 'auto', 'pivoted' or 'superfast'")
    F, G, H = _pair_generator(c, r)
    return row_compressed(F), G, H, 2, 0


def toeplitz_slogdet(c, r=None, *, method="auto", errors="raise", threads=None,
                     return_growth=False):
    """(sign, logabsdet) of the Toeplitz matrix with first column c, in O(n) memory.

    r None: T Hermitian (first row conj(c)); else T general with first row r (r[0] ignored, as
    scipy.linalg.solve_toeplitz reads it), and for a complex general T, sign is the unit
    det T / |det T|.  method: "auto" (default), "schur" (the one-pass recursion alone, no
    factor kept), "pivoted" or "superfast", as for :func:`quorvel.toeplitz_solve`; each warns
    (AccuracyWarning) from the trust figure of the path that gave the answer.  The library's
    paths take ``errors="raise"`` only; under ``errors="nan"``, "auto" is the one pass alone.

    >>> import numpy as np, scipy.linalg, quorvel
    >>> c = [4.0, 1.0, 0.5, 0.25]
    >>> sign, logdet = quorvel.toeplitz_slogdet(c)
    >>> bool(np.isclose(logdet, np.linalg.slogdet(scipy.linalg.toeplitz(c))[1]))
    True
    """
    method_code(method)
    if r is None and (method == "schur" or (method == "auto" and errors != "raise")):
        return slogdet(*toeplitz_generator(c), method="schur", errors=errors, threads=threads,
                       return_growth=return_growth)
    if errors != "raise":
        raise ValueError(f"errors={errors!r} is taken by method 'schur' only")
    op, G, H, p, q = _toeplitz_system(c, r, method)
    out = solve_slices(op, G, p, q, None, H, method=method, threads=threads)
    raise_failures(out, method)
    warn_from_trust(out, "toeplitz_slogdet")
    sign = out["sign"]
    if sign.ndim == 2:
        sign = sign[:, 0] + 1j * sign[:, 1]
    lead = out["lead"]
    results = [sign, out["logdet"]] + ([out["trust"]["growth"]] if return_growth else [])
    if not lead:
        return tuple(v[0][()] for v in results)
    return tuple(v.reshape(lead) for v in results)


def toeplitz_solve(c, b, r=None, *, method="auto", threads=None):
    """x = T⁻¹·b for b of shape (n,) or (n, k), in O(n·k) memory: no factor is stored.

    r None: T Hermitian with first column c (first row conj(c)), solved by the generalized
    Schur recursion on an extended generator of [T I; I I], whose first n steps give the
    columns of L⁻ᴴ beside those of L, so x = L⁻ᴴ·diag(d)·L⁻¹·b accumulates in one pass
    (definite or not).  r given: the general Toeplitz T with first column c and first row r
    (r[0] ignored), as scipy.linalg.solve_toeplitz((c, r), b), by the pivoted path, which keeps
    its upper factor (O(n²) memory).

    method: "auto" (default) the superfast path for n >= 4096 where its trust raises no flag,
    else the recursion, then the pivoted path for a T whose trust figure warns or whose
    recursion breaks down (general T: pivoted); "schur", "pivoted", "superfast" that path
    alone.  An AccuracyWarning follows the trust figure of the path that gave x.

    All k right-hand sides share one pass.  For a batch c of shape (..., n), or a batch b of
    shape (..., n) of vectors under one c, b is read against c's generator as B against G in
    :func:`quorvel.whiten` (a vector per slice, or (..., n, k)), and x has the broadcast
    leading shape; vectors under one c run as columns of one pass.

    >>> import numpy as np, scipy.linalg, quorvel
    >>> c, b = [4.0, 1.0, 0.5], [1.0, 2.0, 3.0]
    >>> bool(np.allclose(quorvel.toeplitz_solve(c, b), scipy.linalg.solve_toeplitz(c, b)))
    True
    """
    method_code(method)
    op, G, H, p, q = _toeplitz_system(c, r, method)
    n = G.shape[-2]
    b = number_array(b, "b")
    if G.ndim == 2 and (b.ndim == 1 or (b.ndim == 2 and b.shape[0] == n) or b.shape[-1] != n):
        b = _operand(b, "b", n)  # one T, one b: (n,) or (n, k)
        out = solve_slices(op, G, p, q, b[:, None] if b.ndim == 1 else b, H, method=method,
                           threads=threads)
        raise_failures(out, method)
        warn_from_trust(out, "toeplitz_solve")
        return out["X"][0][:, 0] if b.ndim == 1 else out["X"][0]
    B, vectors = _batch.right_hand_sides(b, G.ndim, n, "b")
    lead = _batch.broadcast_lead(G, B, "b")
    if G.ndim == 2 and vectors and lead:  # vectors under one T: columns of one pass
        columns = np.moveaxis(B[..., 0].reshape(-1, n), 0, -1)
        out = solve_slices(op, G, p, q, columns, H, method=method, threads=threads)
        raise_failures(out, method)
        warn_from_trust(out, "toeplitz_solve")
        return np.moveaxis(out["X"][0], -1, 0).reshape(lead + (n,))
    G = np.broadcast_to(G, lead + G.shape[-2:])
    if H is not None:
        H = np.broadcast_to(H, lead + H.shape[-2:])
    out = solve_slices(op, G, p, q, np.broadcast_to(B, lead + B.shape[-2:]), H, method=method,
                       threads=threads)
    raise_failures(out, method)
    warn_from_trust(out, "toeplitz_solve")
    X = out["X"].reshape(lead + out["X"].shape[-2:])
    return X[..., 0] if vectors else X


def toeplitz_loglik(c, y, *, grad=False, method="auto", errors="raise", threads=None,
                    return_growth=False, out=None):
    """Gaussian log-likelihood of y under the Toeplitz covariance with first column c (the
    autocovariance of a stationary series), in one pass and O(n) memory; see
    :func:`quorvel.gaussian_loglik`.  y of shape (b, n) under one c gives the b
    log-likelihoods of its rows; a batch of c, one per row of y, gives the same.  out=, a
    float64 array of the result's shape, receives them and is returned (as for
    :func:`quorvel.gaussian_loglik`).

    method: "auto" (default) for n >= 4096 through quorvel_toeplitz_loglik, where R⁻¹·e₁ and
    log det R come from the superfast steps, O(n log² n), wherever their trust raises no flag
    (else the O(n²) Levinson recursion), and l = −½(yᴴR⁻¹y + log det R + n log 2π) (complex:
    −(yᴴR⁻¹y + log det R + n log π)) by the Gohberg-Semencul form; below 4096 the generalized
    Schur recursion's one pass, as "schur" at every n.  "superfast" takes the superfast steps at
    every n.  An AccuracyWarning follows the trust of the route that gave the value.  grad=True
    gives (l, dl/dc, dl/dy) by quorvel_toeplitz_loglik's routes: "auto" the superfast steps
    from 4096 as above and the Levinson recursion below, "superfast" the steps at every n,
    "schur" reverse mode through the recursion.

    >>> import numpy as np, scipy.linalg, scipy.stats, quorvel
    >>> c, y = [2.0, 0.5, 0.25], [0.3, -1.0, 0.7]
    >>> ref = scipy.stats.multivariate_normal(cov=scipy.linalg.toeplitz(c)).logpdf(y)
    >>> bool(np.isclose(quorvel.toeplitz_loglik(c, y), ref))
    True
    >>> quorvel.toeplitz_loglik(c, [y, y, [0.0, 0.0, 0.0]]).shape
    (3,)
    """
    code = method_code(method)
    if method == "pivoted":
        raise ValueError("toeplitz_loglik takes method 'auto', 'schur' or 'superfast'")
    if grad:  # (l, dl/dc, dl/dy): see the gradient's section below
        if out is not None:
            raise ValueError("out= is not taken with grad=True")
        from ._loglik import toeplitz_loglik_grad
        return toeplitz_loglik_grad(c, y, errors=errors, threads=threads, method=code)
    n = np.shape(c)[-1] if np.ndim(c) >= 1 else 0
    if method == "superfast" or (method == "auto" and n >= SUPERFAST_CROSSOVER):
        from ._loglik import toeplitz_loglik_value
        into = out_array(out)
        ll, trust = toeplitz_loglik_value(c, y, errors=errors, threads=threads, method=code)
        return _into(into, (ll, trust["growth"][()]) if return_growth else ll)
    return gaussian_loglik(*toeplitz_generator(c), y, errors=errors, threads=threads,
                           return_growth=return_growth, out=out)
