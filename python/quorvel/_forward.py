"""The factor put to work in one pass: log-determinants, inertia, whitening, quadratic forms and the
Gaussian log-likelihood, with no n×n factor ever stored.

Step i of the recursion yields column i of L, and the forward substitution L·Y = B needs exactly
that column at that step; the engine runs the two together and keeps only the diagonal of L, the
signs d and Y.  Memory is O(n·(p+q) + n·k) for k right-hand sides, so n = 100000 with k = 1 takes
a few megabytes where L would take 80 GB.
"""

import math

import numpy as np

from . import _engine
from ._factor import _operand
from ._checks import UINT32_MAX, integer, number_array, number_kind
from ._errors import ZeroLeadingMinorError
from ._operator import row_compressed
from ._pivots import inertia_of, slogdet_of


def _generator(G, n, p, q):
    """G checked against n, p and q: (array, kind, p, q); ValueError / TypeError naming the argument."""
    G = number_array(G, "G")
    kind = number_kind(G.dtype)
    if G.ndim != 2 or G.shape[0] != n or G.shape[1] == 0:
        raise ValueError(f"G must be n×(p+q) with n = {n} (the order of F), got shape {G.shape}")
    p = integer(p, "p", 0)
    q = integer(q, "q", 0)
    if p + q != G.shape[1]:
        raise ValueError(f"p + q = {p + q} does not match the {G.shape[1]} columns of G")
    if n * G.shape[1] > UINT32_MAX:
        raise ValueError(f"G is too large: n·(p+q) = {n * G.shape[1]} exceeds 2**32 - 1")
    return G, kind, p, q


def _forward(F, G, p, q, B, name, check_finite):
    """Runs the recursion with the forward substitution: (diag of L, d, Y = L⁻¹·B as B's shape).

    B may be None (the pivots alone).  Raises ZeroLeadingMinorError at a zero leading minor.
    """
    op = row_compressed(F)
    n, f_kind = op.n, op.kind
    G, g_kind, p, q = _generator(G, n, p, q)
    shape = None
    if B is not None:
        B = _operand(B, name, n)
        shape = B.shape
    counts, cols, vals = op.counts, op.cols, op.vals
    if check_finite:
        for what, a in (("F", vals), ("G", G), (name, B)):
            if a is not None and not np.isfinite(a).all():
                raise ValueError(f"{what} holds NaN or infinity (check_finite=False lets them through)")

    real = f_kind == "real" and g_kind == "real" and (B is None or B.dtype.kind != "c")
    dtype = np.float64 if real else np.complex128
    # private copies: the engine overwrites both the generator and the right-hand sides
    G_work = np.array(G, dtype=dtype, order="F")
    B_work = (np.empty((n, 0), dtype=dtype, order="F") if B is None
              else np.array(B.reshape(n, -1), dtype=dtype, order="F"))
    if n * B_work.shape[1] > UINT32_MAX:
        raise ValueError(f"{name} is too large: n·k = {n * B_work.shape[1]} exceeds 2**32 - 1")
    if real:
        code, diag, d = _engine.real_forward(
            counts, cols, np.ascontiguousarray(vals, dtype=np.float64), G_work, p, q, n, B_work)
    else:
        vals = np.asarray(vals, dtype=np.complex128)
        code, diag, d = _engine.complex_forward(
            counts, cols, np.ascontiguousarray(vals.real), np.ascontiguousarray(vals.imag),
            G_work, p, q, n, B_work)
    if code == 1:
        raise MemoryError(f"the engine's work space for n = {n}, p + q = {p + q} could not be allocated")
    if code == 2:
        steps = int(np.count_nonzero(np.cumprod(d != 0)))  # d is 0 from the failed step on
        e = ZeroLeadingMinorError(steps, None, d[:steps].copy())
        e.args = (f"Matrix has a zero leading minor: at step {steps} the J-norm of generator row "
                  f"{steps} is zero or NaN (leading minor of order {steps + 1})",)
        raise e
    return diag, d, (None if B is None else B_work.reshape(shape))


def _moduli(Y):
    """|y|² entry by entry, re² + im² for complex Y."""
    return Y.real * Y.real + Y.imag * Y.imag if np.iscomplexobj(Y) else Y * Y


def _weighted(Y, d):
    """Yᴴ·diag(d)·Y: a real number for Y of shape (n,), a k×k matrix for (n, k)."""
    if Y.ndim == 1:
        return float(np.sum(d * _moduli(Y)))
    return Y.conj().T @ (d[:, None] * Y)


def slogdet(F, G, p, q, *, check_finite=True):
    """(sign, logabsdet) of R, R − F·R·Fᴴ = G·J·Gᴴ, like numpy.linalg.slogdet, in O(n) memory.

    det R = Π d(i)·|L(i, i)|² over the steps of the recursion: sign = Π d(i) (real, R being
    Hermitian), logabsdet = Σ log |L(i, i)|².  F, G, p, q as for :func:`quorvel.ldl_gs`.

    Raises
    ------
    ZeroLeadingMinorError
        Some leading minor of R is zero: the recursion, and so this method, cannot pass it
        (``e.step`` is the step; ``e.L`` is None, as no factor is kept).

    Examples
    --------
    >>> import numpy as np, quorvel
    >>> sign, logdet = quorvel.slogdet(*quorvel.toeplitz_generator([2.0, 3.0, 0.5]))
    >>> float(sign), round(float(np.exp(logdet)), 10)
    (-1.0, 19.5)
    """
    diag, d, _ = _forward(F, G, p, q, None, "B", check_finite)
    return slogdet_of(diag, d)


def inertia(F, G, p, q, *, check_finite=True):
    """(positive, negative): the numbers of positive and negative eigenvalues of R, in O(n) memory.

    By Sylvester's law of inertia these are the numbers of +1 and −1 in d.  Like every use of
    the recursion it needs the leading minors of R to be nonzero (ZeroLeadingMinorError
    otherwise, e.g. for [[0, 1], [1, 0]]); a singular R has a zero last minor in exact
    arithmetic, which rounding turns into a tiny pivot of either sign.
    """
    _, d, _ = _forward(F, G, p, q, None, "B", check_finite)
    return inertia_of(d)


def whiten(F, G, p, q, B, *, check_finite=True):
    """Y = L⁻¹·B, the forward substitution with the factor of R = L·diag(d)·Lᴴ, without keeping L.

    For a positive definite R (every d = +1) this whitens: if b has covariance R, L⁻¹·b has
    covariance I.  In general R⁻¹ = L⁻ᴴ·diag(d)·L⁻¹, so Bᴴ·R⁻¹·B = Yᴴ·diag(d)·Y.

    Parameters
    ----------
    B : array_like, shape (n,) or (n, k)
        Real or complex; not modified.

    Returns
    -------
    Y : ndarray of B's shape
        float64, or complex128 when F, G or B is complex.
    """
    _, _, Y = _forward(F, G, p, q, B, "B", check_finite)
    return Y


def quad_form(F, G, p, q, B, *, check_finite=True):
    """Bᴴ·R⁻¹·B = Yᴴ·diag(d)·Y with Y = L⁻¹·B, in one pass and O(n·k) memory.

    A real number for B of shape (n,), a k×k Hermitian matrix for (n, k).
    """
    diag, d, Y = _forward(F, G, p, q, B, "B", check_finite)
    return _weighted(Y, d)


def gaussian_loglik(F, G, p, q, y, *, check_finite=True):
    """Log-density of y under the zero-mean Gaussian with covariance R, in one pass and O(n) memory.

    Real data: −½·(yᵀ·R⁻¹·y + log det R + n·log 2π).  Complex data (F, G or y complex): the
    circularly-symmetric complex Gaussian, −(yᴴ·R⁻¹·y + log det R + n·log π).  y of shape (n,)
    gives a float, (n, k) the k log-likelihoods of its columns.

    Raises
    ------
    numpy.linalg.LinAlgError
        R is not positive definite (some d(i) = −1), or has a zero leading minor
        (ZeroLeadingMinorError, a subclass).
    """
    diag, d, Y = _forward(F, G, p, q, y, "y", check_finite)
    negative = np.flatnonzero(d < 0)
    if negative.size:
        raise np.linalg.LinAlgError(
            f"R is not positive definite: the pivot of step {int(negative[0])} is negative, "
            "so it is no covariance")
    _, logdet = slogdet_of(diag, d)
    n = d.shape[0]
    quad = np.sum(_moduli(Y), axis=0)
    if np.iscomplexobj(Y):
        value = -(quad + logdet + n * math.log(math.pi))
    else:
        value = -0.5 * (quad + logdet + n * math.log(2.0 * math.pi))
    return float(value) if Y.ndim == 1 else value
