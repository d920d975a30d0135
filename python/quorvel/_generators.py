"""Displacement operators and generators of (block) Toeplitz matrices, ready for ldl_gs."""

import operator

import numpy as np
import scipy.linalg
import scipy.sparse as sp


def _count(value, name, least):
    try:
        v = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}") from None
    if v < least:
        raise ValueError(f"{name} must be at least {least}, got {v}")
    return v


def _numbers(value, name, ndim):
    a = np.asarray(value)
    if a.dtype.kind not in "biufc":
        raise TypeError(f"{name} must hold real or complex numbers, got dtype {a.dtype}")
    if a.ndim != ndim:
        raise ValueError(f"{name} must be {ndim}-D, got an array of shape {a.shape}")
    return a.astype(np.complex128 if a.dtype.kind == "c" else np.float64)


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
    n = _count(n, "n", 0)
    k = _count(k, "k", 1)
    ones = max(n - k, 0)
    indptr = np.zeros(n + 1, dtype=np.int64)
    indptr[k + 1:] = np.arange(1, ones + 1)
    return sp.csr_array(
        (np.ones(ones), np.arange(ones, dtype=np.int64), indptr), shape=(n, n)
    )


def toeplitz_generator(c):
    """(F, G, p, q) of the Hermitian Toeplitz matrix T with first column c.

    T[i, j] = c[i−j] for i >= j and conj(c[j−i]) above the diagonal.  Only the first row and
    column of T − Z·T·Zᴴ are nonzero, and the generator G = [a b] with

        a = ((c[0]+1)/2, c[1], ..., c[n−1]),    b = ((c[0]−1)/2, c[1], ..., c[n−1])

    gives a·aᴴ − b·bᴴ = T − Z·T·Zᴴ for every real c[0]; (c[0]+1)²/4 − (c[0]−1)²/4 = c[0].

    Parameters
    ----------
    c : array_like, shape (n,)
        First column, real or complex, n >= 1; c[0] must be real.

    Returns
    -------
    F : scipy.sparse.csr_array
        ``shift(n)``.
    G : ndarray, shape (n, 2), Fortran order
        float64 for real c, complex128 for complex c.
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
    c = _numbers(c, "c", 1)
    n = c.shape[0]
    if n == 0:
        raise ValueError("c must not be empty")
    if c.dtype.kind == "c" and c[0].imag != 0:
        raise ValueError(f"c[0] must be real (the diagonal of a Hermitian matrix), got {c[0]}")
    c0 = c[0].real
    G = np.empty((n, 2), dtype=c.dtype, order="F")
    G[:, 0] = c
    G[:, 1] = c
    G[0, 0] = (c0 + 1.0) / 2.0
    G[0, 1] = (c0 - 1.0) / 2.0
    return shift(n), G, 1, 1


def block_toeplitz_generator(T):
    """(F, G, p, q) of the positive definite block-Toeplitz matrix R with first block row T.

    T = [T_0 T_1 ... T_{N−1}] holds N blocks of K×K; R has N×N blocks, R_ij = T_{j−i} on and
    above the block diagonal and T_{i−j}ᴴ below it, so T_0 must be symmetric (Hermitian) positive
    definite.  With F the block shift Z_K, only the first block row and column of R − Z_K·R·Z_Kᴴ
    are nonzero.  Let T_0 = C·Cᴴ (Cholesky) and X = C⁻¹·T = [Cᴴ, C⁻¹T_1, ..., C⁻¹T_{N−1}]; then
    G = [Xᴴ Yᴴ], Y being X with its first block zeroed, gives

        Xᴴ·X − Yᴴ·Y = the first block row and column of R,

    since X_0ᴴ·X_j = C·C⁻¹·T_j = T_j and the blocks i, j >= 1 cancel.

    Parameters
    ----------
    T : array_like, shape (K, N·K)
        First block row, real or complex, K >= 1, N >= 1.

    Returns
    -------
    F : scipy.sparse.csr_array
        ``shift(N·K, K)``.
    G : ndarray, shape (N·K, 2·K)
        float64 for real T, complex128 for complex T.
    p, q : int
        K and K.

    Raises
    ------
    ValueError
        T not K×(N·K), or T_0 not Hermitian or not positive definite.  Only T_0 is checked:
        whether R itself is positive definite shows in the factorization (a sign −1 in d, or a
        zero leading minor).

    Examples
    --------
    >>> import numpy as np, quorvel
    >>> T = np.array([[3, 1, .1, .1, .2, .05], [1, 4, .4, .1, .04, .2]])
    >>> L, d = quorvel.ldl_gs(*quorvel.block_toeplitz_generator(T))
    >>> np.round(np.abs(np.diag(L)), 4)
    array([1.7321, 1.9149, 1.7205, 1.9142, 1.7169, 1.9118])
    """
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
