"""factor: the kept factor R = L·diag(d)·Lᴴ, and what it answers (solves, determinants, conversions).

Every solve with R goes through R⁻¹ = L⁻ᴴ·diag(d)·L⁻¹: one triangular solve per side, each one
blocked BLAS call over all right-hand sides at once.  The signs d stand between the two solves,
which is what keeps the result right for an indefinite R (a Cholesky solve with L would solve
with L·Lᴴ, another matrix).
"""

import numpy as np
import scipy.linalg
import scipy.sparse.linalg

from ._ldl import ldl_gs
from . import _engine
from ._pivots import inertia_of


def _operand(x, name, rows):
    """x as an array of shape (rows,) or (rows, k), real or complex; TypeError / ValueError otherwise."""
    a = np.asarray(x)
    if a.dtype.kind not in "biufc":
        raise TypeError(f"{name} must hold real or complex numbers, got dtype {a.dtype}")
    if a.ndim not in (1, 2) or a.shape[0] != rows:
        raise ValueError(f"{name} must have shape ({rows},) or ({rows}, k), got {a.shape}")
    return a


class Factorization:
    """R = L·diag(d)·Lᴴ as quorvel.ldl_gs returns it, kept for solves and conversions.

    Made by :func:`factor`.  With m = n steps the factor is square and every method applies;
    with m < n it is the first m columns, and it describes the leading m×m block of R: slogdet
    and inertia are those of that block, apply_L and the conversions work on the n×m columns,
    and the methods that need L⁻¹ (solve, solve_L, aslinearoperator) raise ValueError.

    Attributes
    ----------
    L : ndarray, shape (n, m), Fortran order
        Lower triangular, diagonal not normalised; float64 or complex128.
    d : ndarray of float64, shape (m,)
        The signs, each +1.0 or −1.0.
    inertia : (int, int)
        The numbers of positive and negative pivots.
    n, m : int
        Order of R and number of steps.
    """

    def __init__(self, L, d):
        self._L = L
        self._d = d
        self._generator = None  # (F, G, p, q) where factor() made it, for solve(method=)
        self._doubtful = False  # the bound above the level, with F a shift: "auto" pivots
        self._L.setflags(write=False)
        self._d.setflags(write=False)

    @property
    def L(self):
        return self._L

    @property
    def d(self):
        return self._d

    @property
    def n(self):
        return self._L.shape[0]

    @property
    def m(self):
        return self._L.shape[1]

    @property
    def dtype(self):
        return self._L.dtype

    @property
    def inertia(self):
        return inertia_of(self._d)

    def __repr__(self):
        pos, neg = self.inertia
        return (f"<quorvel.Factorization n={self.n} m={self.m} {self.dtype} "
                f"inertia=({pos}, {neg})>")

    def _square(self, what):
        if self.m != self.n:
            raise ValueError(f"{what} needs the full factor (m = n = {self.n}); "
                             f"this one has m = {self.m} steps")

    def slogdet(self):
        """(sign, logabsdet) of R (of its leading m×m block for m < n), like numpy.linalg.slogdet.

        det R = Π d(i)·|L(i, i)|²: sign = Π d(i) (R is Hermitian, so the determinant is real),
        logabsdet = Σ log |L(i, i)|².  No dense matrix is formed.
        """
        sign, logabsdet = _engine.slogdet_of(np.diagonal(self._L), self._d)
        return sign, logabsdet

    def solve_L(self, x):
        """L⁻¹·x for x of shape (n,) or (n, k): one blocked triangular solve."""
        self._square("solve_L")
        x = _operand(x, "x", self.n)
        return scipy.linalg.solve_triangular(self._L, x, lower=True, check_finite=False)

    def apply_L(self, x):
        """L·x for x of shape (m,) or (m, k)."""
        x = _operand(x, "x", self.m)
        return self._L @ x

    def solve(self, b, method="auto"):
        """x = R⁻¹·b = L⁻ᴴ·diag(d)·L⁻¹·b for b of shape (n,) or (n, k), R definite or not.

        method "auto" (default): the two triangular solves with the kept L, unless the factor's
        bound n·ε·γ exceeds 1e-8 (factor() warned of it) and F is a shift: then the library's
        "auto" on the kept generator, which takes the pivoted path.  "schur": the triangular
        solves alone.  "pivoted", "superfast": those paths on the kept generator (see
        :func:`quorvel.toeplitz_solve`), which warn from the trust figure of the path taken.
        """
        if method == "auto" and not self._doubtful:
            method = "schur"
        if method != "schur":
            return _solve_by_method(self, b, method)
        self._square("solve")
        b = _operand(b, "b", self.n)
        y = scipy.linalg.solve_triangular(self._L, b, lower=True, check_finite=False)
        y *= self._d if y.ndim == 1 else self._d[:, None]
        return scipy.linalg.solve_triangular(self._L, y, lower=True, trans="C",
                                             check_finite=False, overwrite_b=True)

    def cholesky(self):
        """The lower Cholesky factor C of a positive definite R, R = C·Cᴴ, diagonal real and > 0.

        C is L with each column j multiplied by conj(L(j, j))/|L(j, j)|, the unit factor that
        turns the pivot real and positive; this is the factor scipy.linalg.cholesky(R, lower=True)
        gives, to rounding.  For m < n, its first m columns.  numpy.linalg.LinAlgError when R is
        not positive definite (some d(i) = −1).
        """
        negative = np.flatnonzero(self._d < 0)
        if negative.size:
            raise np.linalg.LinAlgError(
                f"R is not positive definite: the pivot of step {int(negative[0])} is negative")
        pivots = np.diagonal(self._L)
        C = np.array(self._L, order="F")
        C *= np.conj(pivots) / np.abs(pivots)
        C[np.diag_indices(self.m)] = np.abs(pivots)
        return C

    def ldl(self):
        """(lu, D, perm) with R = lu·D·luᴴ, lu unit lower triangular, like scipy.linalg.ldl.

        lu is L with column j divided by L(j, j), and D = diag(d(j)·|L(j, j)|²) holds the pivots
        of R (m×m, in the dtype of lu); no rows are exchanged, so perm is 0..n−1.  For m < n,
        lu has the first m columns and D the first m pivots.
        """
        pivots = np.diagonal(self._L)
        lu = np.array(self._L, order="F")
        lu /= pivots
        lu[np.diag_indices(self.m)] = 1.0
        moduli = np.abs(pivots) ** 2
        D = np.diag((self._d * moduli).astype(lu.dtype))
        return lu, D, np.arange(self.n)

    def aslinearoperator(self):
        """R⁻¹ as a scipy.sparse.linalg.LinearOperator (Hermitian: its adjoint is itself)."""
        self._square("aslinearoperator")
        return scipy.sparse.linalg.LinearOperator(
            (self.n, self.n), matvec=self.solve, rmatvec=self.solve, matmat=self.solve,
            rmatmat=self.solve, dtype=self.dtype)


def factor(F, G, p, q, m=None, *, check_finite=True, errors="raise", threads=None,
           return_growth=False):
    """Factor R, R − F·R·Fᴴ = G·J·Gᴴ, and keep L and d for solves: a :class:`Factorization`.

    The arguments, the errors and the factor are those of :func:`quorvel.ldl_gs`.  Keeping L
    costs n·m numbers; for a log-determinant, a whitened vector or a quadratic form alone,
    :func:`quorvel.slogdet`, :func:`quorvel.whiten` and :func:`quorvel.quad_form` run in one
    pass without it.

    A batch, G of shape (..., n, p + q), is factored in one call of ldl_gs (its slices on
    `threads` threads) and gives a NumPy array of G's leading shape, dtype object, of
    Factorizations: each holds its slice of the batch's L and d, read-only views with no copy.
    With ``errors="nan"`` the completed steps of each slice come second, as from ldl_gs, and a
    failing slice's Factorization holds NaN; ``return_growth=True`` gives the growth γ of each
    slice last, as from ldl_gs, which warns for it.  Warnings point at the caller's line.

    Examples
    --------
    >>> import numpy as np, scipy.linalg, quorvel
    >>> c = [2.0, 3.0, 0.5]                      # indefinite: det = -19.5
    >>> f = quorvel.factor(*quorvel.toeplitz_generator(c))
    >>> f.inertia
    (2, 1)
    >>> sign, logdet = f.slogdet()
    >>> float(sign), round(float(np.exp(logdet)), 10)
    (-1.0, 19.5)
    >>> x = f.solve([1.0, 0.0, 0.0])
    >>> bool(np.allclose(scipy.linalg.toeplitz(c) @ x, [1.0, 0.0, 0.0]))
    True
    >>> fs = quorvel.factor(*quorvel.toeplitz_generator([c, [4.0, 1.0, 0.0]]))
    >>> fs.shape, fs[1].inertia
    ((2,), (3, 0))
    """
    results = ldl_gs(F, G, p, q, m, check_finite=check_finite, errors=errors, threads=threads,
                     return_growth=True)
    L, d, growth = results[0], results[1], np.asarray(results[-1])
    doubtful = ~(L.shape[-2] * np.finfo(np.float64).eps * growth <= 1e-8)
    if doubtful.any():
        from ._operator import row_compressed
        from ._solve import shift_of

        doubtful &= shift_of(row_compressed(F)) > 0
    if L.ndim == 2:
        kept = Factorization(L, d)
        kept._generator = (F, G, p, q)
        kept._doubtful = bool(doubtful)
    else:
        lead = L.shape[:-2]
        kept = np.empty(lead, dtype=object)
        for k in np.ndindex(*lead):
            kept[k] = Factorization(L[k], d[k])
            kept[k]._generator = (F, np.asarray(G)[k], p, q)
            kept[k]._doubtful = bool(doubtful[k])
    extra = results[2:] if return_growth else results[2:-1]
    return (kept,) + tuple(extra) if extra else kept


def _solve_by_method(kept, b, method):
    """R⁻¹·b through quorvel_solve on the generator the factorization was made from."""
    from ._operator import row_compressed
    from ._solve import method_code, raise_failures, solve_slices, warn_from_trust

    method_code(method)
    if kept._generator is None:
        raise ValueError(f"method {method!r} needs the generator: this Factorization was not "
                         "made by quorvel.factor")
    kept._square("solve")
    F, G, p, q = kept._generator
    b = _operand(b, "b", kept.n)
    B = b[:, None] if b.ndim == 1 else b
    out = solve_slices(row_compressed(F), G, p, q, B, method=method)
    raise_failures(out, method)
    warn_from_trust(out, "Factorization.solve")
    x = out["X"][0]
    return x[:, 0] if b.ndim == 1 else x
