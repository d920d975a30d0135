"""Triangular factorization of displacement-structured Hermitian matrices in O(n²).

A Hermitian (real: symmetric) matrix R of order n is given only by its displacement generator,

    R − F·R·Fᴴ = G·J·Gᴴ,    J = diag(I_p, −I_q),

with F an n×n sparse strictly lower triangular operator and G a dense n×(p+q) generator.
:func:`ldl_gs` runs the generalized Schur recursion on G and returns L (n×m) and d (m signs ±1)
with L·diag(d)·Lᴴ = R, without ever forming R.

The recursion does not pivot: for an indefinite R it factors the leading minors in order, and
one close to singular makes the factor inaccurate; ldl_gs reports the growth of L and warns.

Functions
---------
ldl_gs                    the factorization, also of batches G of shape (..., n, p + q)
shift                     the down-shift by k, the F of (block) Toeplitz matrices
toeplitz_generator        (F, G, p, q) of a Hermitian Toeplitz matrix (c of shape (..., n))
block_toeplitz_generator  (F, G, p, q) of a block-Toeplitz matrix, T_0 Hermitian and nonsingular
factor                    the factorization kept, for solves and conversions (Factorization)
slogdet, inertia          sign and log|det R|, the inertia: one pass, no factor kept
whiten, quad_form         L⁻¹·B and Bᴴ·R⁻¹·B: one pass, no factor kept
gaussian_loglik           the Gaussian log-likelihood with covariance R: one pass
toeplitz_slogdet, toeplitz_solve, toeplitz_loglik
                          the same for a Hermitian Toeplitz matrix given by its first column
block_toeplitz_loglik     the log-likelihood of a block-Toeplitz covariance and its gradient
                          (grad=True there and on gaussian_loglik, toeplitz_loglik: exact gradients)
set_threads, get_threads  the package's thread setting; threadpool_limits for a block of code
quorvel.dask              the same functions on dask arrays (imports dask only when used)

Examples
--------
>>> import numpy as np, quorvel
>>> F, G, p, q = quorvel.toeplitz_generator([4.0, 1.0, 0.5])
>>> L, d = quorvel.ldl_gs(F, G, p, q)
>>> T = np.array([[4, 1, .5], [1, 4, 1], [.5, 1, 4]])
>>> bool(np.allclose(L @ np.diag(d) @ L.T, T))
True
"""

__version__ = "1.0.0"

from ._errors import AccuracyWarning, NonFiniteFactorError, ZeroLeadingMinorError
from ._generators import block_toeplitz_generator, shift, toeplitz_generator
from ._factor import Factorization, factor
from ._forward import gaussian_loglik, inertia, quad_form, slogdet, whiten
from ._ldl import ldl_gs
from ._threads import get_threads, set_threads, threadpool_limits
from ._toeplitz import toeplitz_loglik, toeplitz_slogdet, toeplitz_solve

# the log-likelihood's exact gradient: grad=True on the two functions above, and the block form
from ._loglik import block_toeplitz_loglik, document_gradients as _document_gradients
_document_gradients(gaussian_loglik, toeplitz_loglik)

__all__ = [
    "AccuracyWarning",
    "Factorization",
    "NonFiniteFactorError",
    "ZeroLeadingMinorError",
    "block_toeplitz_generator",
    "block_toeplitz_loglik",
    "factor",
    "gaussian_loglik",
    "get_threads",
    "inertia",
    "ldl_gs",
    "quad_form",
    "set_threads",
    "shift",
    "slogdet",
    "threadpool_limits",
    "toeplitz_generator",
    "toeplitz_loglik",
    "toeplitz_slogdet",
    "toeplitz_solve",
    "whiten",
]
