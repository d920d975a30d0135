"""ldl_gs: the generalized Schur recursion for NumPy arrays and SciPy sparse operators.

The engine trusts its inputs completely, so everything it relies on is settled here: F reaches it
row-compressed (a count per row, 1-based int32 column numbers, the values; complex values as two
arrays), G as a private column-major copy it may overwrite, and the dimensions within the 32-bit
ranges it computes positions in.
"""

import operator

import numpy as np
import scipy.sparse as sp

from . import _engine

_INT32_MAX = 2**31 - 1
_UINT32_MAX = 2**32 - 1


class ZeroLeadingMinorError(np.linalg.LinAlgError):
    """The recursion met a zero leading minor: the J-norm of generator row `step` was 0 or NaN.

    The leading minor of order ``step + 1`` of R is then zero (or undefined), and R has no
    factorization L·diag(d)·Lᴴ with an invertible L.  Steps 0..step−1 stand complete.

    Attributes
    ----------
    step : int
        The 0-based step at which the recursion stopped; also the number of completed steps.
    L : ndarray, shape (n, step)
        The first `step` columns of the factor, exactly as a call with ``m=step`` returns them.
    d : ndarray, shape (step,)
        Their signs.

    Examples
    --------
    >>> import numpy as np, quorvel
    >>> F, G, p, q = quorvel.toeplitz_generator([1.0, 1.0, 0.0])  # [[1, 1], [1, 1]] leads
    >>> try:
    ...     quorvel.ldl_gs(F, G, p, q)
    ... except quorvel.ZeroLeadingMinorError as e:
    ...     print(e.step, e.L.shape, e.d)
    1 (3, 1) [1.]
    """

    def __init__(self, step, L, d):
        self.step = step
        self.L = L
        self.d = d
        done = ("no step completed" if step == 0
                else f"the {step} completed columns of the factor are in .L, their signs in .d")
        super().__init__(
            f"Matrix has a zero leading minor: at step {step} the J-norm of generator row {step} "
            f"is zero or NaN (leading minor of order {step + 1}); {done}"
        )

    def __reduce__(self):
        return (type(self), (self.step, self.L, self.d))


def _number_kind(dtype, name):
    """'real' or 'complex' for a numeric dtype; TypeError for anything else."""
    if dtype.kind in "biuf":
        return "real"
    if dtype.kind == "c":
        return "complex"
    raise TypeError(f"{name} must hold real or complex numbers, got dtype {dtype}")


def _nonnegative_int(value, name):
    try:
        v = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}") from None
    if v < 0:
        raise ValueError(f"{name} must be at least 0, got {v}")
    return v


def _operator_shape(F):
    """The order n of F, after checking its kind and shape; nothing is converted yet."""
    if not sp.issparse(F):
        given = F
        F = np.asarray(F)
        if F.dtype.kind in "OSUV":
            what = type(given).__name__
            if isinstance(given, np.ndarray):
                what += f" of dtype {F.dtype}"
            raise TypeError(
                f"F must be a scipy.sparse matrix or array or a dense 2-D array of numbers, got {what}"
            )
        if F.ndim != 2:
            raise ValueError(f"F must be 2-D, got an array of shape {F.shape}")
    kind = _number_kind(F.dtype, "F")
    rows, cols = F.shape
    if rows != cols:
        raise ValueError(f"F must be square, got shape {F.shape}")
    if rows == 0:
        raise ValueError("F must not be empty, got shape (0, 0)")
    if rows > _INT32_MAX:
        raise ValueError(f"F is too large: order {rows} exceeds 2**31 - 1")
    return rows, kind


def _check_compressed(indptr, indices, n, inner, outer):
    """Checks one compressed sparse structure (n outer slices over 0..n-1) that SciPy built unchecked.

    SciPy verifies only the lengths when a compressed matrix is made from (data, indices, indptr),
    and its own format conversions index with the stored numbers as they stand.
    """
    indptr = np.asarray(indptr)
    if indptr.shape != (n + 1,):
        raise ValueError(f"F has an index pointer of shape {indptr.shape}, expected ({n + 1},)")
    if indptr[0] != 0 or np.any(indptr[1:] < indptr[:-1]):
        raise ValueError("F has an index pointer that does not start at 0 or decreases somewhere")
    nnz = int(indptr[-1])
    if nnz > len(indices):
        raise ValueError(f"F has an index pointer ending at {nnz}, beyond its {len(indices)} indices")
    stored = np.asarray(indices[:nnz])
    bad = np.flatnonzero((stored < 0) | (stored >= n))
    if bad.size:
        k = int(bad[0])
        where = int(np.searchsorted(indptr, k, side="right")) - 1
        raise ValueError(
            f"F has a {inner} index {stored[k]} outside 0..{n - 1} ({outer} {where}, stored entry {k})"
        )
    return nnz


def _row_compressed(F, n):
    """(counts, cols, values) of F: entries per row, 1-based int32 columns, values in stored order.

    Never densifies: a sparse F goes through its own CSR form, a dense one through a CSR of its
    nonzeros.  Duplicate entries may remain; the engine adds them up, as SciPy does.
    """
    if sp.issparse(F):
        if F.format == "csc":
            _check_compressed(F.indptr, F.indices, n, "row", "column")
        elif F.format == "coo":
            for name, idx in (("row", F.row), ("column", F.col)):
                if idx.size and (idx.min() < 0 or idx.max() >= n):
                    raise ValueError(f"F has a {name} index outside 0..{n - 1}")
        elif F.format == "bsr":
            try:
                F.check_format(full_check=True)
            except ValueError as e:
                raise ValueError(f"F is not a valid BSR matrix: {e}") from None
        F = F.tocsr()
    else:
        F = sp.csr_array(np.asarray(F))
    nnz = _check_compressed(F.indptr, F.indices, n, "column", "row")
    if nnz > _INT32_MAX:
        raise ValueError(f"F has too many stored entries: {nnz} exceeds 2**31 - 1")
    if nnz > len(F.data):
        raise ValueError(f"F has {len(F.data)} values for {nnz} stored entries")
    counts = np.diff(F.indptr).astype(np.int32)
    cols = F.indices[:nnz].astype(np.int32) + np.int32(1)
    return counts, cols, np.asarray(F.data[:nnz])


def ldl_gs(F, G, p, q, m=None, *, check_finite=True):
    """Factor the Hermitian matrix R with R − F·R·Fᴴ = G·J·Gᴴ as L·diag(d)·Lᴴ.

    Runs m steps of the generalized Schur recursion on the generator, J = diag(I_p, −I_q), in
    O(n²·(p+q)) work and without forming R.  With m = n, L·diag(d)·Lᴴ = R up to rounding; with
    m < n the columns are exactly the first m of the full run, and L·diag(d)·Lᴴ agrees with R in
    its first m rows and columns.  The diagonal of L is not normalised: |L[i, i]|² is the absolute
    value of the i-th pivot, d[i] its sign.  For a positive definite R every d[i] is +1 and L is
    the Cholesky factor up to the signs (complex: the phases) of its columns.

    Parameters
    ----------
    F : scipy.sparse matrix or array (any format), or dense 2-D array_like, shape (n, n)
        The displacement operator, real or complex, n >= 1.  It should be strictly lower
        triangular (this is what makes R = Σ_k F^k·G·J·Gᴴ·(Fᴴ)^k well defined); that is not
        checked, and another F runs the same steps without factoring R.  Sparse input is never
        densified; duplicate entries add up.
    G : array_like, shape (n, p + q)
        The generator, real or complex: columns 0..p−1 the positive part, p..p+q−1 the negative
        part.  Not modified.
    p, q : int
        Widths of the positive and the negative part (anything ``operator.index`` accepts).
    m : int, optional
        Number of steps, 1 <= m <= n; default n.
    check_finite : bool, optional
        Raise ValueError if F or G holds NaN or infinity (default).  With False they reach the
        engine: a NaN in generator row i at step i stops the recursion there, other values run
        through the arithmetic.

    Returns
    -------
    L : ndarray, shape (n, m), Fortran order
        float64 when F and G are both real, otherwise complex128.  Column i is exactly 0 above
        row i.
    d : ndarray of float64, shape (m,)
        The signs, each exactly +1.0 or −1.0.

    Raises
    ------
    TypeError
        An argument of the wrong kind (F or G not numeric, p, q or m not an integer).
    ValueError
        Shapes and ranges: F not square or empty, G not n×(p+q), p or q negative, m outside
        1..n, a stored index outside 0..n−1, sizes beyond the engine's 32-bit ranges (n and
        the number of entries of F below 2**31, n·(p+q) and n·m below 2**32), NaN or infinity
        with check_finite.
    ZeroLeadingMinorError
        The J-norm of generator row k was zero or NaN at step k; ``e.step``, ``e.L``, ``e.d``
        hold k and the k completed columns.  A subclass of numpy.linalg.LinAlgError.
    MemoryError
        The engine's scratch vector or the result could not be allocated.

    Notes
    -----
    The real engine runs when F and G are both real, otherwise the complex one (a real operand
    gets zero imaginary parts).  The engine call releases the GIL, so factorizations in several
    threads run in parallel.

    Examples
    --------
    The symmetric Toeplitz matrix with first column (2, −1, 0) has the down-shift as F and the
    generator [a b], a = ((2+1)/2, −1, 0), b = ((2−1)/2, −1, 0):

    >>> import numpy as np, scipy.linalg, quorvel
    >>> F = quorvel.shift(3)
    >>> G = np.array([[1.5, 0.5], [-1.0, -1.0], [0.0, 0.0]])
    >>> L, d = quorvel.ldl_gs(F, G, 1, 1)
    >>> d
    array([1., 1., 1.])
    >>> bool(np.allclose(L @ np.diag(d) @ L.T, scipy.linalg.toeplitz([2.0, -1.0, 0.0])))
    True
    """
    n, f_kind = _operator_shape(F)

    G_in = np.asarray(G)
    g_kind = _number_kind(G_in.dtype, "G")
    if G_in.ndim != 2:
        raise ValueError(f"G must be 2-D, got an array of shape {G_in.shape}")
    if G_in.shape[0] != n:
        raise ValueError(f"G must have n = {n} rows (the order of F), got shape {G_in.shape}")
    width = G_in.shape[1]
    if width == 0:
        raise ValueError(f"G must have at least one column, got shape {G_in.shape}")

    p = _nonnegative_int(p, "p")
    q = _nonnegative_int(q, "q")
    if p + q != width:
        raise ValueError(f"p + q = {p + q} does not match the {width} columns of G")
    if m is None:
        m = n
    else:
        try:
            m = operator.index(m)
        except TypeError:
            raise TypeError(f"m must be an integer or None, got {type(m).__name__}") from None
        if not 1 <= m <= n:
            raise ValueError(f"m must be in the range [1, {n}], got {m}")
    if n * width > _UINT32_MAX:
        raise ValueError(f"G is too large: n·(p+q) = {n * width} exceeds 2**32 - 1")
    if n * m > _UINT32_MAX:
        raise ValueError(f"L would be too large: n·m = {n * m} exceeds 2**32 - 1")

    counts, cols, vals = _row_compressed(F, n)
    if check_finite:
        if not np.isfinite(vals).all():
            raise ValueError("F holds NaN or infinity (check_finite=False lets them through)")
        if not np.isfinite(G_in).all():
            raise ValueError("G holds NaN or infinity (check_finite=False lets them through)")

    # np.array always copies here: the engine overwrites its generator in place.
    if f_kind == "real" and g_kind == "real":
        G_work = np.array(G_in, dtype=np.float64, order="F")
        code, steps, L, d = _engine.real_ldl_gs(
            counts, cols, np.ascontiguousarray(vals, dtype=np.float64), G_work, p, q, m
        )
    else:
        G_work = np.array(G_in, dtype=np.complex128, order="F")
        vals = np.asarray(vals, dtype=np.complex128)
        code, steps, L, d = _engine.complex_ldl_gs(
            counts, cols, np.ascontiguousarray(vals.real), np.ascontiguousarray(vals.imag),
            G_work, p, q, m,
        )

    if code == 1:
        raise MemoryError(f"ldl_gs: the scratch vector of max(p, q, n) = {max(p, q, n)} "
                          "elements could not be allocated")
    if code == 2:
        raise ZeroLeadingMinorError(steps, L[:, :steps].copy(order="F"), d[:steps].copy())
    return L, d
