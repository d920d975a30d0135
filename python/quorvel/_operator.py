"""The displacement operator F as the engine reads it: checked, strictly lower, row-compressed.

The engine trusts F completely, so everything it relies on is settled here: the shape and the
32-bit ranges, stored indices within 0..n−1 (SciPy builds compressed matrices unchecked), and a
strictly lower triangular pattern, without which the recursion runs the same steps and returns
the factor of no matrix at all.
"""

from typing import NamedTuple

import numpy as np
import scipy.sparse as sp

from ._checks import INT32_MAX, number_array, number_kind


class Operator(NamedTuple):
    """F row-compressed: entries per row, 1-based int32 columns, values in stored order."""
    n: int
    kind: str  # 'real' or 'complex'
    counts: np.ndarray
    cols: np.ndarray
    vals: np.ndarray


def _shape(F):
    """(F as a sparse or ndarray, its order n, its kind), after checking kind and shape."""
    if not sp.issparse(F):
        given = F
        if np.ma.isMaskedArray(F):
            number_array(F, "F")  # raises: a mask would be ignored
        F = np.asarray(F)
        if F.dtype.kind in "OSUV":
            what = type(given).__name__
            if isinstance(given, np.ndarray):
                what += f" of dtype {F.dtype}"
            raise TypeError(
                f"F must be a scipy.sparse matrix or array or a dense 2-D array of numbers, got {what}"
            )
        F = number_array(F, "F")
        if F.ndim != 2:
            raise ValueError(f"F must be 2-D, got an array of shape {F.shape}")
    elif F.dtype.kind not in "biufc" or F.dtype.itemsize > (16 if F.dtype.kind == "c" else 8):
        raise TypeError(f"F must hold real or complex numbers in at most double precision, "
                        f"got dtype {F.dtype}")
    rows, cols = F.shape
    if rows != cols:
        raise ValueError(f"F must be square, got shape {F.shape}")
    if rows == 0:
        raise ValueError("F must not be empty, got shape (0, 0)")
    if rows > INT32_MAX:
        raise ValueError(f"F is too large: order {rows} exceeds 2**31 - 1")
    return F, rows, number_kind(F.dtype)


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


def _csr(F, n):
    """F as CSR with checked indices: a sparse F through its own CSR form, a dense one through
    a CSR of its nonzeros (never densifying a sparse one)."""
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
        return F.tocsr()
    return sp.csr_array(F)


def row_compressed(F):
    """F as an :class:`Operator`; ValueError for an entry on or above the diagonal.

    Stored zeros on or above the diagonal are dropped (they add nothing to finite products);
    duplicate entries below it remain, and the engine adds them up, as SciPy does.
    """
    F, n, kind = _shape(F)
    F = _csr(F, n)
    nnz = _check_compressed(F.indptr, F.indices, n, "column", "row")
    if nnz > INT32_MAX:
        raise ValueError(f"F has too many stored entries: {nnz} exceeds 2**31 - 1")
    if nnz > len(F.data):
        raise ValueError(f"F has {len(F.data)} values for {nnz} stored entries")
    indptr = np.asarray(F.indptr)
    cols = np.asarray(F.indices[:nnz])
    vals = np.asarray(F.data[:nnz])
    rows = np.repeat(np.arange(n), np.diff(indptr))
    upper = cols >= rows
    if upper.any():
        # F·R·Fᴴ with such an F is no displacement of a matrix the recursion factors
        offending = np.flatnonzero(upper & (vals != 0))
        if offending.size:
            k = offending[np.lexsort((cols[offending], rows[offending]))[0]]
            where = "on" if cols[k] == rows[k] else "above"
            raise ValueError(
                f"F must be strictly lower triangular, but F[{rows[k]}, {cols[k]}] = {vals[k]} "
                f"stands {where} the diagonal"
            )
        keep = ~upper
        rows, cols, vals = rows[keep], cols[keep], vals[keep]
    counts = np.bincount(rows, minlength=n).astype(np.int32)
    return Operator(n, kind, counts, cols.astype(np.int32) + np.int32(1), vals)
