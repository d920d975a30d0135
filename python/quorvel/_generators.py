"""Displacement operators and generators of (block) Toeplitz matrices, ready for ldl_gs."""

import numpy as np
import scipy.sparse as sp

from . import _engine
from ._checks import INT32_MAX, as_double, integer, number_array


def shift(n, k=1):
    """The down-shift by k: the n×n matrix Z_k with ones at (j, j−k), j = k..n−1.

    Z_k·x moves x down by k places and fills the top with zeros.  With k = 1 it is the
    displacement operator of Toeplitz matrices, T − Z·T·Zᴴ = G·J·Gᴴ with a generator of two
    columns; with k = K it is the one of block-Toeplitz matrices with K×K blocks.

    Parameters
    ----------
    n : int
        Order, n >= 0.
    k : int, optional
        Shift, k >= 1 (default 1); k >= n gives the zero matrix.

    Returns
    -------
    scipy.sparse.csr_array, shape (n, n), float64
        Strictly lower triangular, n − k stored ones (none if k >= n).

    Raises
    ------
    ValueError
        n < 0, k < 1, or n beyond 2**31 − 1.
    TypeError
        n or k not an integer, or a bool.

    Examples
    --------
    >>> import quorvel
    >>> quorvel.shift(4, 2).toarray()
    array([[0., 0., 0., 0.],
           [0., 0., 0., 0.],
           [1., 0., 0., 0.],
           [0., 1., 0., 0.]])
    """
    n = integer(n, "n", 0)
    k = integer(k, "k", 1)
    if n > INT32_MAX:
        raise ValueError(f"n = {n} exceeds 2**31 - 1, the largest order ldl_gs takes")
    ones = max(n - k, 0)
    indptr = np.zeros(n + 1, dtype=np.int64)
    indptr[k + 1:] = np.arange(1, ones + 1)
    return sp.csr_array(
        (np.ones(ones), np.arange(ones, dtype=np.int64), indptr), shape=(n, n)
    )


def toeplitz_generator(c):
    """(F, G, p, q) of the Hermitian Toeplitz matrix T with first column c; c may be a batch.

    T[i, j] = c[i−j] for i >= j and conj(c[j−i]) above the diagonal.  Only the first row and
    column of T − Z·T·Zᴴ are nonzero, and with s = √|c[0]| the generator G = [a b],

        a = (c[0], c[1], ..., c[n−1]) / s,    b = (0, c[1], ..., c[n−1]) / s,

    gives a·aᴴ − b·bᴴ = T − Z·T·Zᴴ for c[0] > 0 (for c[0] < 0 the columns are exchanged, G = [b a]).
    The first row's J-norm is then c[0] to rounding at every scale of c; for c[0] = 0, where it
    must be zero, G = [a b] with a = (1/2, c[1], ...), b = (−1/2, c[1], ...).

    The core makes G (as ``ldlgs toeplitz`` does), slice by slice for a batch.  The recursion
    does not pivot: an indefinite T with a leading minor close to singular gives an inaccurate
    factor however well-conditioned T is; see :func:`ldl_gs` on the growth.

    Parameters
    ----------
    c : array_like, shape (..., n)
        First column, real or complex, n >= 1; c[..., 0] must be real.  Leading dimensions make
        a batch of generators with one F.

    Returns
    -------
    F : scipy.sparse.csr_array
        ``shift(n)``.
    G : ndarray, shape (..., n, 2)
        float64 for real c, complex128 for complex c; each slice in Fortran order.
    p, q : int
        1 and 1.

    Raises
    ------
    ValueError
        c empty along its last axis, or c[..., 0] not real (complex c with a nonzero imaginary
        part there).
    TypeError
        c not numeric, a masked array, or long double data.

    Examples
    --------
    >>> import numpy as np, scipy.linalg, quorvel
    >>> c = [4.0, 1.0 + 1.0j, 0.5]
    >>> L, d = quorvel.ldl_gs(*quorvel.toeplitz_generator(c))
    >>> T = scipy.linalg.toeplitz(c)   # first column c, first row conj(c)
    >>> bool(np.allclose(L @ np.diag(d) @ L.conj().T, T))
    True
    """
    c = as_double(number_array(c, "c"))
    if c.ndim < 1 or c.shape[-1] == 0:
        raise ValueError(f"c must have at least one entry along its last axis, got shape {c.shape}")
    c0 = c[..., 0]
    if c.dtype.kind == "c" and np.any(c0.imag != 0):
        k = np.flatnonzero(c0.imag != 0)[0]
        raise ValueError(f"c[..., 0] must be real (the diagonal of a Hermitian matrix), got "
                         f"{c0.flat[k]}")
    n = c.shape[-1]
    if n > INT32_MAX:
        raise ValueError(f"n = {n} exceeds 2**31 - 1, the largest order ldl_gs takes")
    lead = c.shape[:-1]
    G, codes = _engine.toeplitz_generators(np.ascontiguousarray(c.reshape(-1, n)))
    _refuse(codes, lead, "c[..., 0] must be real (the diagonal of a Hermitian matrix)")
    return shift(n), G.reshape(lead + (n, 2)), 1, 1


def _refuse(codes, lead, invalid):
    """ValueError (`invalid`) or MemoryError for the first slice the core refused."""
    bad = np.flatnonzero(codes)
    if not bad.size:
        return
    k = int(bad[0])
    where = f" (slice {tuple(int(i) for i in np.unravel_index(k, lead))})" if lead else ""
    if codes[k] == _engine.CODE_NO_MEMORY:
        raise MemoryError(f"could not allocate the work space of the generator{where}")
    raise ValueError(invalid + where)


def block_toeplitz_generator(T):
    """(F, G, p, q) of the block-Toeplitz matrix R with first block row T; T may be a batch.

    T = [T_0 T_1 ... T_{N−1}] holds N blocks of K×K; R has N×N blocks, R_ij = T_{j−i} on and
    above the block diagonal and T_{i−j}ᴴ below it, so T_0 must be Hermitian (real: symmetric)
    and nonsingular, definite or not.  With F the block shift Z_K, only the first block row and
    column of R − Z_K·R·Z_Kᴴ are nonzero.  Let T_0 = V·diag(λ)·Vᴴ, S = sign(λ) and
    X = |Λ|^(−1/2)·Vᴴ·T = [X_0, X_1, ..., X_{N−1}]; then, Y being X with its first block
    zeroed,

        Xᴴ·S·X − Yᴴ·S·Y = the first block row and column of R,

    since X_0ᴴ·S·X_j = V·Λ·Λ⁻¹·Vᴴ·T_j = T_j and the blocks i, j >= 1 cancel.  The rows of X and
    Y with λ > 0 go to the positive part of G, the others to the negative part:
    G = [X₊ᴴ Y₋ᴴ | Y₊ᴴ X₋ᴴ], p = q = K whatever the inertia of T_0.  The core makes G (as
    ``ldlgs block-toeplitz`` does), at the scale of T's largest entry, so that every
    representable scale of T works alike.

    Parameters
    ----------
    T : array_like, shape (..., K, N·K)
        First block row, real or complex, K >= 1, N >= 1.  Leading dimensions make a batch of
        generators with one F (each slice as the single call makes it).

    Returns
    -------
    F : scipy.sparse.csr_array
        ``shift(N·K, K)``.
    G : ndarray, shape (..., N·K, 2·K)
        float64 for real T, complex128 for complex T; each slice in Fortran order.
    p, q : int
        K and K.

    Raises
    ------
    ValueError
        T not K×(N·K); T holding NaN or infinity; T_0 not Hermitian, that is
        |T_0 − T_0ᴴ| > 64·K·ε·max|T_0| in some entry (the core's one tolerance); or T_0
        singular.  A batch names the first such slice.  Only T_0 is checked: whether R itself
        is definite, or has a zero leading minor, shows in the factorization.
    TypeError
        T not numeric, a masked array, or long double data.

    Notes
    -----
    The recursion does not pivot: an indefinite R whose leading minors come close to singular
    gets an inaccurate factor however well-conditioned R is; :func:`ldl_gs` reports the growth
    and warns.

    Examples
    --------
    >>> import numpy as np, quorvel
    >>> T = np.array([[3, 1, .1, .1, .2, .05], [1, 4, .4, .1, .04, .2]])
    >>> L, d = quorvel.ldl_gs(*quorvel.block_toeplitz_generator(T))
    >>> np.round(np.abs(np.diag(L)), 4)
    array([1.7321, 1.9149, 1.7205, 1.9142, 1.7169, 1.9118])

    An indefinite T_0 (eigenvalues 3 and −1):

    >>> T = np.array([[1.0, 2.0, 0.1, 0.0], [2.0, 1.0, 0.0, 0.1]])
    >>> F, G, p, q = quorvel.block_toeplitz_generator(T)
    >>> L, d = quorvel.ldl_gs(F, G, p, q)
    >>> (p, q), d
    ((2, 2), array([ 1., -1.,  1., -1.]))
    """
    T = as_double(number_array(T, "T"))
    if T.ndim < 2:
        raise ValueError(f"T must be 2-D, (K, N·K), or a batch of them, got an array of shape {T.shape}")
    K, width = T.shape[-2:]
    if K == 0 or width == 0 or width % K != 0:
        raise ValueError(f"T must be K×(N·K) with K, N >= 1 (a row of K×K blocks), got shape "
                         f"{T.shape[-2:]}")
    if width > INT32_MAX:
        raise ValueError(f"N·K = {width} exceeds 2**31 - 1, the largest order ldl_gs takes")
    lead = T.shape[:-2]
    flat = T.reshape((-1, K, width))
    for k in range(flat.shape[0]):
        where = f" (slice {tuple(int(i) for i in np.unravel_index(k, lead))})" if lead else ""
        if not np.isfinite(flat[k]).all():
            raise ValueError(f"T holds NaN or infinity{where}")
        T0 = flat[k, :, :K]
        slack = _engine.HERMITIAN_SLACK * K * np.finfo(np.float64).eps * np.abs(T0).max()
        if not (np.abs(T0 - T0.conj().T) <= slack).all():
            raise ValueError(f"the first block T[:, :K] must be Hermitian (symmetric): "
                             f"|T_0 − T_0ᴴ| exceeds {_engine.HERMITIAN_SLACK:g}·K·ε·max|T_0|{where}")
    G, codes = _engine.block_toeplitz_generators(flat)
    _refuse(codes, lead, "the first block T[:, :K] must be nonsingular")
    return shift(width, K), G.reshape(lead + G.shape[1:]), K, K
