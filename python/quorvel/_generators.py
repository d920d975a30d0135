"""Displacement operators and generators of (block) Toeplitz matrices, ready for ldl_gs."""

import numpy as np
import scipy.linalg
import scipy.sparse as sp

from ._checks import INT32_MAX, as_double, integer, number_array


def _numbers(value, name, ndim):
    a = number_array(value, name)
    if a.ndim != ndim:
        raise ValueError(f"{name} must be {ndim}-D, got an array of shape {a.shape}")
    return as_double(a)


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

    The recursion does not pivot: an indefinite T with a leading minor close to singular gives
    an inaccurate factor however well-conditioned T is; see :func:`ldl_gs` on the growth.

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
    c0 = c0.real
    n = c.shape[-1]
    G = np.empty(c.shape[:-1] + (2, n), dtype=c.dtype)  # (…, 2, n): each slice column-major
    with np.errstate(divide="ignore", invalid="ignore"):
        a = c / np.sqrt(np.abs(c0))[..., None]
    b = a.copy()
    b[..., 0] = 0.0
    positive = (c0 > 0)[..., None]
    G[..., 0, :] = np.where(positive, a, b)
    G[..., 1, :] = np.where(positive, b, a)
    zero = c0 == 0
    if np.any(zero):
        G[zero, 0, :] = c[zero]
        G[zero, 1, :] = c[zero]
        G[zero, 0, 0] = 0.5
        G[zero, 1, 0] = -0.5
    return shift(n), np.swapaxes(G, -1, -2), 1, 1


def block_toeplitz_generator(T):
    """(F, G, p, q) of the block-Toeplitz matrix R with first block row T; T may be a batch.

    T = [T_0 T_1 ... T_{N−1}] holds N blocks of K×K; R has N×N blocks, R_ij = T_{j−i} on and
    above the block diagonal and T_{i−j}ᴴ below it, so T_0 must be symmetric (Hermitian) positive
    definite.  With F the block shift Z_K, only the first block row and column of R − Z_K·R·Z_Kᴴ
    are nonzero.  Let T_0 = C·Cᴴ (Cholesky) and X = C⁻¹·T = [Cᴴ, C⁻¹T_1, ..., C⁻¹T_{N−1}]; then
    G = [Xᴴ Yᴴ], Y being X with its first block zeroed, gives

        Xᴴ·X − Yᴴ·Y = the first block row and column of R,

    since X_0ᴴ·X_j = C·C⁻¹·T_j = T_j and the blocks i, j >= 1 cancel.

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
        float64 for real T, complex128 for complex T.
    p, q : int
        K and K.

    Raises
    ------
    ValueError
        T not K×(N·K), or T_0 not Hermitian or not positive definite.  Only T_0 is checked:
        whether R itself is positive definite shows in the factorization (a sign −1 in d, or a
        zero leading minor).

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
    """
    T = as_double(number_array(T, "T"))
    if T.ndim > 2:
        lead = T.shape[:-2]
        # the first slice, or for an empty batch a stand-in of the same shape, sets F and G's shape
        first = T[(0,) * len(lead)] if T.size else np.eye(*T.shape[-2:], dtype=T.dtype)
        F, first, p, q = block_toeplitz_generator(first)
        G = np.empty(lead + first.shape, dtype=first.dtype)
        for k in np.ndindex(*lead):
            try:
                G[k] = block_toeplitz_generator(T[k])[1]
            except ValueError as e:
                raise ValueError(f"{e} (slice {k})") from None
        return F, G, p, q
    T = _numbers(T, "T", 2)
    K, width = T.shape
    if K == 0 or width == 0 or width % K != 0:
        raise ValueError(f"T must be K×(N·K) with K, N >= 1 (a row of K×K blocks), got shape {T.shape}")
    T0 = T[:, :K]
    asym = np.linalg.norm(T0 - T0.conj().T, 1)
    if not asym <= 100 * K * np.finfo(np.float64).eps * np.linalg.norm(T0, 1):
        raise ValueError("the first block T[:, :K] must be symmetric (Hermitian)")
    try:
        C = scipy.linalg.cholesky(T0, lower=True)
    except np.linalg.LinAlgError:
        raise ValueError("the first block T[:, :K] must be positive definite") from None
    X = scipy.linalg.solve_triangular(C, T, lower=True)
    X[:, :K] = C.conj().T  # C⁻¹·T_0 = Cᴴ, exactly upper triangular
    G = np.zeros((width, 2 * K), dtype=T.dtype, order="F")
    G[:, :K] = X.conj().T
    G[K:, K:] = G[K:, :K]
    return shift(width, K), G, K, K
