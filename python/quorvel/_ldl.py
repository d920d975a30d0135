"""ldl_gs: the generalized Schur recursion for NumPy arrays and SciPy sparse operators, in batches."""

import numpy as np

from . import _batch, _engine
from ._arguments import batch_settings, engine_values, generator
from ._checks import UINT32_MAX, integer, number_kind
from ._errors import as_trust
from ._operator import Operator, row_compressed



def ldl_gs(F, G, p, q, m=None, *, check_finite=True, errors="raise", threads=None,
           return_growth=False):
    """Factor the Hermitian matrix R with R − F·R·Fᴴ = G·J·Gᴴ as L·diag(d)·Lᴴ.

    Runs m steps of the generalized Schur recursion on the generator, J = diag(I_p, −I_q), in
    O(n²·(p+q)) work and without forming R.  With m = n, L·diag(d)·Lᴴ = R up to rounding; with
    m < n the columns are exactly the first m of the full run, and L·diag(d)·Lᴴ agrees with R in
    its first m rows and columns.  The diagonal of L is not normalised: |L[i, i]|² is the absolute
    value of the i-th pivot, d[i] its sign.  For a positive definite R every d[i] is +1 and L is
    the Cholesky factor up to the signs (complex: the phases) of its columns.

    The recursion does not pivot.  For an indefinite R it factors the leading minors in order,
    and a leading minor close to singular makes the factor inaccurate however well-conditioned
    R is: the Toeplitz matrix with first column [1, 1 − 1e-15, 0.5, 0.2] has condition number 66,
    yet its factor has a relative residual of 1e-2 (pivots 2e-15, then 1e14).  The row-wise
    growth γ = maxᵢ ‖L(i,:)‖² / |(L·diag(d)·Lᴴ)(i,i)| shows it: the backward error is of the
    order n·ε·γ, and :class:`AccuracyWarning` (a ``scipy.linalg.LinAlgWarning``) comes when
    that exceeds 1e-8.  A pivot below n·ε times the largest before it, while every d so far has
    one sign, makes R singular to working precision: an AccuracyWarning names that step, beyond
    which the signs of d are not reliable.  ``return_growth=True`` returns γ.  A positive
    definite R has γ = 1.  Every one-pass function (slogdet, inertia, whiten, ...) warns from
    the same figures, so exactly where ldl_gs warns on the same input.

    Batches: G may have leading dimensions, shape (..., n, p + q), with one F, p, q and m for
    all slices; the results gain the same leading dimensions.  The slices run in parallel
    without the GIL, `threads` at a time, and each slice gives exactly the bits of a single call.

    Parameters
    ----------
    F : scipy.sparse matrix or array (any format), or dense 2-D array_like, shape (n, n)
        The displacement operator, real or complex, n >= 1, strictly lower triangular (this is
        what makes R = Σ_k F^k·G·J·Gᴴ·(Fᴴ)^k well defined): a nonzero entry on or above the
        diagonal is a ValueError.  Sparse input is never densified; duplicate entries add up.
    G : array_like, shape (..., n, p + q)
        The generator, real or complex: columns 0..p−1 the positive part, p..p+q−1 the negative
        part.  Not modified.
    p, q : int
        Widths of the positive and the negative part (anything ``operator.index`` accepts
        except bool).
    m : int, optional
        Number of steps, 1 <= m <= n; default n.
    check_finite : bool, optional
        Raise ValueError if F or G holds NaN or infinity (default).  With False they reach the
        engine and end in :class:`NonFiniteFactorError` (or a NaN slice with ``errors="nan"``).
    errors : {'raise', 'nan'}, optional
        What a failing slice does.  'raise' (default): the error of the first failing slice is
        raised, naming it.  'nan': failing slices hold NaN in L and d, and an ``info`` array
        with the completed steps of each slice (m for success) is returned after d.
    threads : int, optional
        Slices of a batch run at once (0: all processors this process may run on); default the
        package's setting, :func:`quorvel.set_threads`.  A single factorization takes the count
        set or asked for; by default the engine's own choice, the team that still pays among
        the allowed processors.
    return_growth : bool, optional
        Also return γ for each slice (NaN where a slice failed), last.

    Returns
    -------
    L : ndarray, shape (..., n, m)
        float64 when F and G are both real, otherwise complex128.  Column i is exactly 0 above
        row i.  Each slice is in Fortran order.
    d : ndarray of float64, shape (..., m)
        The signs, each exactly +1.0 or −1.0.
    info : ndarray of int64, shape (...)
        Only with ``errors="nan"``: completed steps per slice, m for success.
    growth : float or ndarray of float64, shape (...)
        Only with ``return_growth=True``.

    Raises
    ------
    TypeError
        An argument of the wrong kind (F or G not numeric, a masked array, long double data;
        p, q, m or threads not an integer, or a bool).
    ValueError
        Shapes and ranges: F not square, empty or not strictly lower triangular, G not
        (..., n, p+q), p or q negative, m outside 1..n, a stored index outside 0..n−1, sizes
        beyond the engine's 32-bit ranges (n and the number of entries of F below 2**31, n·(p+q)
        and n·m below 2**32), NaN or infinity with check_finite, an unknown `errors`.
    ZeroLeadingMinorError
        The J-norm of generator row k was zero at step k; ``e.step``, ``e.L``, ``e.d`` hold k and
        the k completed columns, ``e.slice`` the slice in a batch.  A numpy.linalg.LinAlgError.
    NonFiniteFactorError
        Overflow or NaN at step k: a J-norm was NaN or the factor would hold inf or NaN.
    MemoryError
        A result or the engine's scratch vector could not be allocated (the message says which
        and how large).
    KeyboardInterrupt
        Ctrl-C during a long call arrives within about 0.1 s; the engine calls under way finish
        in the background and free their memory.

    Notes
    -----
    The real engine runs when F and G are both real, otherwise the complex one (a real operand
    gets zero imaginary parts).  Calls release the GIL, so factorizations in several Python
    threads also run in parallel.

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

    A batch of three, one of them singular, with ``errors="nan"``:

    >>> Gs = np.stack([G, 2 * G, np.ones((3, 2))])
    >>> L, d, info = quorvel.ldl_gs(F, Gs, 1, 1, errors="nan")
    >>> L.shape, info
    ((3, 3, 3), array([3, 3, 0]))
    """
    return factor_batch(row_compressed(F), G, p, q, m, check_finite=check_finite, errors=errors,
                        threads=threads, return_growth=return_growth)


def factor_batch(op: Operator, G, p, q, m=None, *, check_finite=True, errors="raise",
                 threads=None, return_growth=False, slice_offset=None, warn=None):
    """ldl_gs on an operator already row-compressed; `slice_offset` shifts the slice indices in
    error messages (a block of a larger batch), and `warn` (default warnings.warn) issues the
    AccuracyWarning (a task on a cluster's worker sends it to the client)."""
    n = op.n
    G_in, p, q = generator(op, G, p, q)
    if m is None:
        m = n
    else:
        m = integer(m, "m", None)
        if not 1 <= m <= n:
            raise ValueError(f"m must be in the range [1, {n}], got {m}")
    if n * m > UINT32_MAX:
        raise ValueError(f"L would be too large: n·m = {n * m} exceeds 2**32 - 1")
    workers, single = batch_settings(op, errors, threads, check_finite)

    lead, G_flat = _batch.flatten(G_in, 2, "G")
    complex_ = op.kind == "complex" or number_kind(G_in.dtype) == "complex"
    vals_re, vals_im = engine_values(op, complex_)
    L, d, _, info, status, raw = _engine.ldl_gs_batch(
        op.counts, op.cols, vals_re, vals_im,
        G_flat.astype(np.complex128 if complex_ else np.float64, copy=False), p, q, m, workers,
        single, errors, check_finite)

    _batch.refuse_non_finite(status, lead, slice_offset)
    if errors == "raise":
        _batch.raise_first_failure(status, info, d, L, lead, slice_offset, as_trust(raw))
    _, growth = _batch.warn_trust(raw, status, n, lead, slice_offset, "ldl_gs", warn)
    results = [_batch.restore(L, lead), _batch.restore(d, lead)]
    if lead == ():
        results = [L[0], d[0]]
    if errors == "nan":
        info = info.astype(np.int64)
        results.append(_batch.restore(info, lead) if lead else int(info[0]))
    if return_growth:
        results.append(_batch.restore(growth, lead) if lead else float(growth[0]))
    return tuple(results)
