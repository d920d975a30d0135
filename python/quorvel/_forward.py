"""The factor put to work in one pass: log-determinants, inertia, whitening, quadratic forms and the
Gaussian log-likelihood, with no n×n factor ever stored.

Step i of the recursion yields column i of L, and the forward substitution L·Y = B needs exactly
that column at that step; the engine runs the two together and keeps only the diagonal of L, the
signs d and Y.  Memory is O(n·(p+q) + n·k) for k right-hand sides, so n = 100000 with k = 1 takes
a few megabytes where L would take 80 GB.

A batch of generators runs as one job of the extension's slice runner, one slice per thread
without the GIL; what each slice's pass yields (the log-determinant, the quadratic forms, the
log-likelihoods) is summed there in index order, so every slice has the bits of a single call.
"""

import math

import numpy as np

from . import _batch, _engine
from ._arguments import batch_settings, engine_values, generator
from ._checks import UINT32_MAX, number_array, number_kind
from ._errors import as_trust
from ._operator import row_compressed


def forward_batch(op, G, p, q, B, product, name="B", *, check_finite=True, errors="raise",
                  threads=None, slice_offset=None, caller="forward", warn=None):
    """The pass over a batch: (lead, vectors, results), results the engine's dict of (slices, ...)
    arrays (d, info, status, growth and the product's), after every failing slice was raised or
    marked and the trust of the completed ones warned about.

    B (None for the pivots alone) is read by :func:`_batch.right_hand_sides`; `vectors` says
    whether it held vectors.  `slice_offset` shifts the slice indices in errors (a block of a
    larger batch); `caller` names the function in warnings, and `warn` (default: warnings.warn
    at the user's line) takes them instead (a cluster's task).
    """
    n = op.n
    G, p, q = generator(op, G, p, q)
    workers, single = batch_settings(op, errors, threads, check_finite)
    vectors, lead = False, G.shape[:-2]
    if B is not None:
        B, vectors = _batch.right_hand_sides(number_array(B, name), G.ndim, n, name)
        if n * B.shape[-1] > UINT32_MAX:
            raise ValueError(f"{name} is too large: n·k = {n * B.shape[-1]} exceeds 2**32 - 1")
        lead = _batch.broadcast_lead(G, B, name)
    if product == "quad_form" and vectors:
        product = "quad"  # one form per vector: the library's sums, no k×k matrix
    complex_ = "complex" in (op.kind, number_kind(G.dtype), number_kind(B.dtype) if B is not None else "real")
    dtype = np.complex128 if complex_ else np.float64
    vals_re, vals_im = engine_values(op, complex_)
    # b vectors under one G: one pass with them as b columns, each column with the bits of a
    # pass of its own (the substitution and the sums run column by column)
    columns = (vectors and G.ndim == 2 and lead != () and product in ("whiten", "loglik", "quad")
               and 0 < math.prod(lead) and n * math.prod(lead) <= UINT32_MAX)
    slices = () if columns else lead
    if columns:
        B = B[..., 0].reshape(-1, n).T
    out = _engine.forward_batch(
        op.counts, op.cols, vals_re, vals_im, _batch.as_slices(G, slices, dtype), p, q,
        None if B is None else _batch.as_slices(B, slices, dtype), product, workers, single,
        errors, check_finite)
    _batch.refuse_non_finite(out["status"], slices, slice_offset, name)
    if errors == "raise":
        _batch.raise_first_failure(out["status"], out["info"], out["d"], None, slices, slice_offset,
                                   as_trust(out["trust"]))
    _, out["growth"] = _batch.warn_trust(out["trust"], out["status"], n, slices, slice_offset,
                                         caller, warn)
    return lead, vectors, _as_vectors(out, math.prod(lead)) if columns else out


def _as_vectors(out, b):
    """The results of one pass over b columns as those of b slices of one vector each."""
    shared = {key: np.broadcast_to(out[key], (b,) + out[key].shape[1:])
              for key in ("d", "info", "status", "sign", "logdet", "growth") if key in out}
    if "Y" in out:
        shared["Y"] = out["Y"][0].T[..., None]
    if "value" in out:
        shared["value"] = out["value"][0][:, None]
    return shared


def finish(values, lead, out, errors, return_growth=False):
    """The results of a batch as the caller gets them: each (slices, ...) array shaped to the
    leading dimensions, or for a single call its one slice (numbers as Python floats); then the
    completed steps with ``errors="nan"``, then the growth with `return_growth`; one result
    alone is not put in a tuple."""
    if return_growth:
        values = list(values)
    if lead:
        results = [_batch.restore(v, lead) for v in values]
    else:
        results = [float(v[0]) if v.ndim == 1 else v[0] for v in values]
    if errors == "nan":
        info = out["info"].astype(np.int64)
        results.append(_batch.restore(info, lead) if lead else int(info[0]))
    if return_growth:
        growth = out["growth"]
        results.append(_batch.restore(growth, lead) if lead else float(growth[0]))
    return tuple(results) if len(results) > 1 else results[0]


def _run(F, G, p, q, B, product, name, check_finite, errors, threads, caller):
    return forward_batch(row_compressed(F), G, p, q, B, product, name, check_finite=check_finite,
                         errors=errors, threads=threads, caller=caller)


def slogdet_results(lead, out, errors, return_growth=False):
    return finish([out["sign"], out["logdet"]], lead, out, errors, return_growth)


def inertia_results(lead, out, errors, return_growth=False):
    d = out["d"]
    counts = [np.count_nonzero(d > 0, axis=-1), np.count_nonzero(d < 0, axis=-1)]
    if errors == "nan":  # no count for a failing slice
        failed = out["status"] != _engine.STATUS_DONE
        counts = [np.where(failed, np.nan, c.astype(np.float64)) for c in counts]
    if not lead and errors != "nan":
        counts = (int(counts[0][0]), int(counts[1][0]))
        return counts + (float(out["growth"][0]),) if return_growth else counts
    return finish(counts, lead, out, errors, return_growth)


def whiten_results(lead, vectors, out, errors, return_growth=False):
    Y = out["Y"][..., 0] if vectors else out["Y"]
    return finish([Y], lead, out, errors, return_growth)


def quad_form_results(lead, vectors, out, errors, return_growth=False):
    if vectors:  # the library's sums, or the k×k matrix's one entry: the same bits
        Q = out["value"][:, 0] if "value" in out else out["Q"][:, 0, 0].real.copy()
    else:
        Q = out["Q"]
    return finish([Q], lead, out, errors, return_growth)


def loglik_results(lead, vectors, out, errors, return_growth=False, into=None):
    value = out["value"][:, 0] if vectors else out["value"]
    return _into(into, finish([value], lead, out, errors, return_growth))


def _into(into, results):
    """results (a value, or a tuple whose first item is it) with the value copied into `into`,
    which then stands for it; results as they are where `into` is None."""
    if into is None:
        return results
    first = results[0] if isinstance(results, tuple) else results
    expected = np.shape(first)
    if into.shape != expected:
        raise ValueError(f"out must have the result's shape {expected}, got {into.shape}")
    np.copyto(into, first)
    return (into,) + results[1:] if isinstance(results, tuple) else into


def out_array(out):
    """out= of a function with one array of float64 results, checked before any work: None, or
    a writeable float64 ndarray (its shape is checked against the result's)."""
    if out is None:
        return None
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy.ndarray, got {type(out).__name__}")
    if out.dtype != np.float64:
        raise TypeError(f"out must have dtype float64, got {out.dtype}")
    if not out.flags.writeable:
        raise ValueError("out must be writeable")
    return out


def _library_path(F, method, errors):
    """Whether `method` goes through quorvel_solve: always but for "schur"; "auto" where F is a
    shift (the pivoted path needs one) and errors raise (the library's paths take no NaN
    filling)."""
    if method != "auto":
        return method != "schur"
    from ._solve import shift_of

    return errors == "raise" and shift_of(row_compressed(F)) > 0


def _by_method(F, G, p, q, method, what, check_finite, errors, threads, return_growth=False):
    """slogdet or inertia through quorvel_solve by `method` ("auto", "pivoted", "superfast")."""
    from ._solve import method_code, raise_failures, solve_slices, warn_from_trust

    method_code(method)
    if errors != "raise":
        raise ValueError(f"errors={errors!r} is taken by method 'schur' only")
    out = solve_slices(row_compressed(F), G, p, q, None, method=method, threads=threads,
                       want_inertia=what == "inertia", check_finite=check_finite)
    raise_failures(out, method)
    warn_from_trust(out, what)
    lead = out["lead"]
    if what == "inertia":
        pos, neg = out["inertia"][:, 0].astype(np.int64), out["inertia"][:, 1].astype(np.int64)
        results = [pos, neg]
    else:
        results = [out["sign"], out["logdet"]]
    if return_growth:
        results.append(out["trust"]["growth"])
    if not lead:
        return tuple(int(v[0]) if v.dtype == np.int64 else float(v[0]) for v in results)
    return tuple(v.reshape(lead) for v in results)


_BATCH_DOC = """
    Batches: G of shape (..., n, p + q) with one F, p and q for all slices gives results with
    the same leading dimensions, each slice with exactly the bits of a single call.  The slices
    run without the GIL, `threads` at a time (default the package's setting).  `errors` is as
    for :func:`quorvel.ldl_gs`: with ``"nan"`` failing slices hold NaN and the completed steps
    of each slice (n for success) come last.  NaN or overflow inside the recursion is
    :class:`quorvel.NonFiniteFactorError`.

    Trust: the pass warns :class:`quorvel.AccuracyWarning` exactly where :func:`quorvel.ldl_gs`
    on the same input does (n·ε·γ above 1e-8 with γ the row-wise growth, or R singular to
    working precision at a named step), the same γ where d has both signs (the pass runs the
    steps a second time for it, adding O(n) memory); ``return_growth=True`` returns γ of each
    slice last (NaN where a slice failed)."""

_RHS_DOC = """
    Right-hand sides: B of shape (n,), with one dimension less than G, or ending in an axis of
    length n after one that is not, (..., n), holds vectors: one per slice, one for all, or a
    batch of them, each with a result of its own; otherwise B is (..., n, k), k columns per
    slice, and an (n, k) B serves every slice (an (n, n) B is n columns: pass B[:, None, :]
    for n vectors).  Leading dimensions broadcast with G's: an (n,) B with a batch of G, or a
    batch of B with one G, such as y of shape (b, n) under one covariance: b results, each
    with the bits of its own call (one pass over the b vectors together)."""


def slogdet(F, G, p, q, *, method="auto", check_finite=True, errors="raise", threads=None,
            return_growth=False):
    """(sign, logabsdet) of R, R − F·R·Fᴴ = G·J·Gᴴ, like numpy.linalg.slogdet, in O(n) memory.

    det R = Π d(i)·|L(i, i)|² over the steps of the recursion: sign = Π d(i) (real, R being
    Hermitian), logabsdet = Σ log |L(i, i)|² in index order.  F, G, p, q as for
    :func:`quorvel.ldl_gs`; for a batch, sign and logabsdet are arrays of G's leading shape.

    method: "auto" (default) this one pass, and for F a shift the library's pivoted path for a
    slice where the pass would warn or breaks down (the same bits as "schur" where it does
    not); "schur" this one pass alone; "pivoted", "superfast" those paths (see
    :func:`quorvel.toeplitz_solve`).  Every method warns (AccuracyWarning) from the trust figure
    of the path that gave the result; the library's paths take ``errors="raise"`` only, and
    under ``errors="nan"`` "auto" is the one pass alone.

    Raises
    ------
    ZeroLeadingMinorError
        Some leading minor of R is zero: the recursion, and so this method, cannot pass it
        (``e.step`` is the step; ``e.L`` is None, as no factor is kept).
    NonFiniteFactorError
        A J-norm or a pivot was NaN or infinite (overflow inside the recursion).

    Examples
    --------
    >>> import numpy as np, quorvel
    >>> sign, logdet = quorvel.slogdet(*quorvel.toeplitz_generator([2.0, 3.0, 0.5]))
    >>> float(sign), round(float(np.exp(logdet)), 10)
    (-1.0, 19.5)
    >>> sign, logdet = quorvel.slogdet(*quorvel.toeplitz_generator([[2.0, 0.5], [1.0, 2.0]]))
    >>> sign
    array([ 1., -1.])
    """
    if _library_path(F, method, errors):
        return _by_method(F, G, p, q, method, "slogdet", check_finite, errors, threads,
                          return_growth)
    lead, _, out = _run(F, G, p, q, None, "pivots", "B", check_finite, errors, threads,
                        "slogdet")
    return slogdet_results(lead, out, errors, return_growth)


def inertia(F, G, p, q, *, method="auto", check_finite=True, errors="raise", threads=None,
            return_growth=False):
    """(positive, negative): the numbers of positive and negative eigenvalues of R, in O(n) memory.

    By Sylvester's law of inertia these are the numbers of +1 and −1 in d.  Like every use of
    the recursion it needs the leading minors of R to be nonzero (ZeroLeadingMinorError
    otherwise, e.g. for [[0, 1], [1, 0]]); a singular R has a zero last minor in exact
    arithmetic, which rounding turns into a tiny pivot of either sign.  For a batch, two integer
    arrays of G's leading shape; with ``errors="nan"`` they are float64, NaN where a slice failed.
    method as for :func:`quorvel.slogdet`: under "auto" (default), for F a shift, a slice where
    the recursion would warn or breaks down is counted by the pivoted path's symmetric
    elimination instead (Sylvester's law on a congruent Cauchy-like form).
    """
    if _library_path(F, method, errors):
        return _by_method(F, G, p, q, method, "inertia", check_finite, errors, threads,
                          return_growth)
    lead, _, out = _run(F, G, p, q, None, "pivots", "B", check_finite, errors, threads,
                        "inertia")
    return inertia_results(lead, out, errors, return_growth)


def whiten(F, G, p, q, B, *, check_finite=True, errors="raise", threads=None,
           return_growth=False):
    """Y = L⁻¹·B, the forward substitution with the factor of R = L·diag(d)·Lᴴ, without keeping L.

    For a positive definite R (every d = +1) this whitens: if b has covariance R, L⁻¹·b has
    covariance I.  In general R⁻¹ = L⁻ᴴ·diag(d)·L⁻¹, so Bᴴ·R⁻¹·B = Yᴴ·diag(d)·Y.

    Parameters
    ----------
    B : array_like, shape (n,), (..., n) or (..., n, k)
        Real or complex; not modified.  See the note on right-hand sides below.

    Returns
    -------
    Y : ndarray, shape (*lead, n) for vectors, else (*lead, n, k)
        float64, or complex128 when F, G or B is complex; lead the broadcast leading dimensions
        of G and B.
    """
    lead, vectors, out = _run(F, G, p, q, B, "whiten", "B", check_finite, errors, threads,
                                   "whiten")
    return whiten_results(lead, vectors, out, errors, return_growth)


def quad_form(F, G, p, q, B, *, check_finite=True, errors="raise", threads=None,
              return_growth=False):
    """Bᴴ·R⁻¹·B = Yᴴ·diag(d)·Y with Y = L⁻¹·B, in one pass and O(n·k) memory.

    A real number for a vector b, a k×k Hermitian matrix for B of k columns (each entry one sum
    over i in index order); batches and B as for :func:`whiten`.
    """
    lead, vectors, out = _run(F, G, p, q, B, "quad_form", "B", check_finite, errors, threads,
                                   "quad_form")
    return quad_form_results(lead, vectors, out, errors, return_growth)


def gaussian_loglik(F, G, p, q, y, *, grad=False, check_finite=True, errors="raise", threads=None,
                    return_growth=False, method="schur", out=None):
    """Log-density of y under the zero-mean Gaussian with covariance R, in one pass and O(n) memory.

    Real data: −½·(yᵀ·R⁻¹·y + log det R + n·log 2π).  Complex data (F, G or y complex): the
    circularly-symmetric complex Gaussian, −(yᴴ·R⁻¹·y + log det R + n·log π).  A vector y gives
    a float, y of k columns the k log-likelihoods of its columns; batches and y as B for
    :func:`whiten` (one y (n,) and a batch of G: the likelihood over a grid of covariances;
    y of shape (b, n) and one G: the b log-likelihoods of its rows under one covariance).

    out= takes a float64 ndarray of the result's shape (G's and y's leading shape, with k last
    for y of k columns; shape () for a single vector), into which the log-likelihoods are
    written and which is returned in their place (first, where ``errors="nan"`` or
    `return_growth` add results).  Another type, dtype or shape, a read-only array, or `grad`
    is refused (TypeError or ValueError) and out is left as it was; where the call raises,
    out is untouched too.

    Raises
    ------
    numpy.linalg.LinAlgError
        R is not positive definite (some d(i) = −1), or has a zero leading minor
        (ZeroLeadingMinorError, a subclass).  With ``errors="nan"`` such a slice holds NaN and
        its steps end at the first negative pivot.

    method (the value, for F the shift by one and p = q = 1): "schur" (default) the one pass;
    "superfast" R⁻¹·y and log det R through quorvel_solve's superfast path, O(n log² n);
    "auto" that path for n >= 4096 where its trust raises no flag (else the recursion, then the
    pivoted path, as quorvel_solve's AUTO), the one pass below 4096 or for another F.  Those two
    take errors="raise" only and warn (AccuracyWarning) from the trust of the path taken.
    """
    into = out_array(out)
    from ._loglik_methods import solve_loglik, takes_solve
    if not grad and takes_solve(F, p, q, method):
        if errors != "raise":
            raise ValueError(f"errors={errors!r} is taken by method 'schur' only")
        results = solve_loglik(F, G, p, q, y, method, threads, check_finite, return_growth)
        return _into(into, results)
    if grad:  # (l, dl/dG, dl/dy): see the gradient's section below
        if into is not None:
            raise ValueError("out= is not taken with grad=True")
        from ._loglik import gaussian_loglik_grad
        return gaussian_loglik_grad(F, G, p, q, y, check_finite=check_finite, errors=errors,
                                    threads=threads)
    lead, vectors, results = _run(F, G, p, q, y, "loglik", "y", check_finite, errors, threads,
                                  "gaussian_loglik")
    return loglik_results(lead, vectors, results, errors, return_growth, into)


for _f in (slogdet, inertia, whiten, quad_form, gaussian_loglik):
    _f.__doc__ += _BATCH_DOC + (_RHS_DOC if _f in (whiten, quad_form, gaussian_loglik) else "") + "\n"
del _f
