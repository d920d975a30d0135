"""Shortcuts for Hermitian Toeplitz matrices given by their first column c (first row conj(c)).

T[i, j] = c[i−j] on and below the diagonal and conj(c[j−i]) above it, the matrix that
scipy.linalg.solve_toeplitz(c, b) solves with.  Each shortcut builds the generator with
:func:`quorvel.toeplitz_generator` (F the down-shift, p = q = 1) and runs the general function;
c of shape (..., n) is a batch, with `errors` and `threads` as for the general functions.
"""

import numpy as np

from . import _batch
from ._checks import number_array
from ._factor import factor
from ._forward import gaussian_loglik, slogdet
from ._generators import toeplitz_generator


def toeplitz_slogdet(c, *, errors="raise", threads=None, return_growth=False):
    """(sign, logabsdet) of the Hermitian Toeplitz matrix with first column c, in O(n) memory.

    >>> import numpy as np, scipy.linalg, quorvel
    >>> c = [4.0, 1.0, 0.5, 0.25]
    >>> sign, logdet = quorvel.toeplitz_slogdet(c)
    >>> bool(np.isclose(logdet, np.linalg.slogdet(scipy.linalg.toeplitz(c))[1]))
    True
    """
    return slogdet(*toeplitz_generator(c), errors=errors, threads=threads,
                   return_growth=return_growth)


def toeplitz_solve(c, b, *, threads=None):
    """x = T⁻¹·b for b of shape (n,) or (n, k): one factorization, then two triangular solves.

    Correct for indefinite T as well; all k right-hand sides share the factor, in place of one
    Levinson recursion per column.  For a batch c of shape (..., n), or a batch b of shape
    (..., n) of vectors under one c, b is read against c's generator as B against G in
    :func:`quorvel.whiten` (a vector per slice, or (..., n, k)), and x has the broadcast
    leading shape.

    >>> import numpy as np, scipy.linalg, quorvel
    >>> c, b = [4.0, 1.0, 0.5], [1.0, 2.0, 3.0]
    >>> bool(np.allclose(quorvel.toeplitz_solve(c, b), scipy.linalg.solve_toeplitz(c, b)))
    True
    """
    F, G, p, q = toeplitz_generator(c)
    kept = factor(F, G, p, q, threads=threads)
    n = G.shape[-2]
    b = number_array(b, "b")
    if G.ndim == 2:
        if b.ndim == 1 or (b.ndim == 2 and b.shape[0] == n) or b.shape[-1] != n:
            return kept.solve(b)
        one = np.empty((), dtype=object)  # a batch of vectors under one T
        one[()] = kept
        kept = one
    B, vectors = _batch.right_hand_sides(b, G.ndim, n, "b")
    lead = _batch.broadcast_lead(G, B, "b")
    kept = np.broadcast_to(kept, lead)
    B = np.broadcast_to(B, lead + B.shape[-2:])
    x = np.empty(lead + B.shape[-2:], dtype=np.result_type(G.dtype, B.dtype, np.float64))
    for k in np.ndindex(*lead):
        x[k] = kept[k].solve(B[k])
    return x[..., 0] if vectors else x


def toeplitz_loglik(c, y, *, grad=False, errors="raise", threads=None, return_growth=False):
    """Gaussian log-likelihood of y under the Toeplitz covariance with first column c (the
    autocovariance of a stationary series), in one pass and O(n) memory; see
    :func:`quorvel.gaussian_loglik`.  y of shape (b, n) under one c gives the b
    log-likelihoods of its rows; a batch of c, one per row of y, gives the same.

    >>> import numpy as np, scipy.linalg, scipy.stats, quorvel
    >>> c, y = [2.0, 0.5, 0.25], [0.3, -1.0, 0.7]
    >>> ref = scipy.stats.multivariate_normal(cov=scipy.linalg.toeplitz(c)).logpdf(y)
    >>> bool(np.isclose(quorvel.toeplitz_loglik(c, y), ref))
    True
    >>> quorvel.toeplitz_loglik(c, [y, y, [0.0, 0.0, 0.0]]).shape
    (3,)
    """
    if grad:  # (l, dl/dc, dl/dy): see the gradient's section below
        from ._loglik import toeplitz_loglik_grad
        return toeplitz_loglik_grad(c, y, errors=errors, threads=threads)
    return gaussian_loglik(*toeplitz_generator(c), y, errors=errors, threads=threads,
                           return_growth=return_growth)
