"""R⁻¹·B and the determinant's parts through the library's methods (quorvel_solve).

"schur" is the generalized Schur recursion (for F a shift without storing L: O(n·(p+q+k))
memory); "pivoted" elimination with pivoting on the Cauchy-like form; "superfast" the recursion
by divide and conquer (Toeplitz, F the shift by one); "auto" the recursion, then the pivoted path
for a slice whose trust figure warns or that breaks down.  Every slice reports the path that
gave its results and how far to trust them; a warning follows that path's figure.
"""

import math
import numpy as np

from . import _engine
from ._arguments import generator
from ._checks import number_kind
from . import _errors
from ._errors import NonFiniteFactorError, ZeroLeadingMinorError

METHODS = {"auto": 0, "schur": 1, "pivoted": 2, "superfast": 3}
METHOD_NAMES = {v: k for k, v in METHODS.items()}

TRUST = _errors.TRUST_DTYPE
STATUS = np.dtype([("code", "i4"), ("argument", "i4"), ("step", "u4"), ("detail", "u4"),
                   ("slice", "u8")])

_OK, _NO_MEMORY, _BREAKDOWN, _NOT_FINITE, _INVALID = 0, 1, 2, 3, 4
_INACCURATE, _SINGULAR = 1, 2


def method_code(method):
    """The library's number of a method name; ValueError for another."""
    if method not in METHODS:
        raise ValueError(f"method must be one of {', '.join(map(repr, METHODS))}, got {method!r}")
    return METHODS[method]


def shift_of(op):
    """b where the operator is the down-shift by b (b = n for the zero matrix), else 0."""
    n, nnz = op.n, len(op.cols)
    b = n - nnz
    if n == 0 or b < 1:
        return 0
    rows = np.arange(n)
    if not np.array_equal(op.counts, (rows >= b).astype(np.int32)):
        return 0
    if not np.array_equal(op.cols, np.arange(1, nnz + 1, dtype=np.int32)):
        return 0
    return b if np.all(np.asarray(op.vals) == 1.0) else 0


def _layout(a, slices, dtype, copy=False):
    """(slices, columns, n) C-contiguous: each slice column-major, as the library reads it (a
    copy of its own with `copy`, for an array the library writes)."""
    a = np.swapaxes(np.asarray(a, dtype=dtype).reshape((slices,) + a.shape[-2:]), -1, -2)
    return np.array(a, order="C", copy=True) if copy else np.ascontiguousarray(a)


def solve_slices(op, G, p, q, B=None, H=None, *, method="auto", threads=None, want_inertia=False,
                 want_quad=False, check_finite=True):
    """quorvel_solve over the slices of G (lead + (n, p+q)) and B (lead + (n, k), or None),
    H as G or None.  A dict of arrays over the flattened slices: X (slices, n, k) where B was
    given, sign, logdet, inertia, quad, trust and status."""
    from ._threads import engine_count, resolve

    n = op.n
    G, p, q = generator(op, G, p, q)
    if check_finite:
        for what, a, core in (("F", op.vals, 1), ("G", G, 2), ("B", B, 2), ("H", H, 2)):
            if a is not None and not np.isfinite(a).all():
                where = ""
                if a.ndim > core:  # the first slice, in index order, that holds one
                    bad = ~np.isfinite(a).reshape(a.shape[:-core] + (-1,)).all(axis=-1)
                    first = np.unravel_index(int(np.argmax(bad)), bad.shape)
                    where = f" in slice {tuple(int(i) for i in first)}"
                raise ValueError(f"{what} holds NaN or infinity{where} (check_finite=False lets "
                                 "them through)")
    lead = G.shape[:-2]
    slices = math.prod(lead)
    complex_ = "complex" in (op.kind, number_kind(G.dtype),
                             number_kind(B.dtype) if B is not None else "real",
                             number_kind(H.dtype) if H is not None else "real")
    dtype = np.complex128 if complex_ else np.float64
    b = shift_of(op)
    rowptr = col = re = im = None
    if b == 0:
        rowptr = np.concatenate(([0], np.cumsum(op.counts, dtype=np.int64)))
        col = np.ascontiguousarray(op.cols - 1, dtype=np.int32)
        vals = np.asarray(op.vals)
        re = np.ascontiguousarray(vals.real, dtype=np.float64)
        im = np.ascontiguousarray(vals.imag, dtype=np.float64) if np.iscomplexobj(vals) else None
        if im is not None and not complex_:
            raise ValueError("a complex F needs a complex generator")
        rowptr, col, re = (np.ascontiguousarray(a) for a in (rowptr, col, re))
        if re.size == 0:  # the library reads no value of an empty F, but wants arrays
            re = np.zeros(1)
            col = np.zeros(1, dtype=np.int32)
    k = 0 if B is None else B.shape[-1]
    Gs = _layout(G, slices, dtype)
    Hs = None if H is None else _layout(np.broadcast_to(H, G.shape), slices, dtype)
    Bs = None if B is None else _layout(np.broadcast_to(B, lead + B.shape[-2:]), slices, dtype, True)
    general = H is not None
    out = {
        "logdet": np.full(slices, np.nan),
        "sign": np.full((slices, 2) if general and complex_ else slices, np.nan),
        "inertia": np.zeros((slices, 2), dtype=np.uint32) if want_inertia else None,
        "quad": np.full((slices, k), np.nan) if want_quad and k else None,
        "trust": np.zeros(slices, dtype=TRUST),
        "status": np.zeros(slices, dtype=STATUS),
    }
    workers = resolve(threads) if slices > 1 else engine_count(threads)
    _engine.solve_batch(b, rowptr, col, re, im, n, p, q, complex_, slices, Gs, Hs, Bs, k,
                        out["logdet"], out["sign"], out["inertia"], out["quad"], out["trust"],
                        out["status"], method_code(method), workers)
    if Bs is not None:
        out["X"] = np.swapaxes(Bs, -1, -2)
    out["lead"] = lead
    out["n"] = n
    return out


def _index(k, lead):
    return tuple(int(i) for i in np.unravel_index(k, lead)) if lead else None


def raise_failures(out, method):
    """The error of the first failing slice, as the one-pass functions raise them."""
    status, lead = out["status"], out["lead"]
    failed = np.flatnonzero(status["code"] != _OK)
    if not failed.size:
        return
    k = int(failed[0])
    code, step = int(status["code"][k]), int(status["step"][k])
    where = _index(k, lead)
    if code == _BREAKDOWN:
        raise ZeroLeadingMinorError(step, None, np.empty(0), where)
    if code == _NOT_FINITE:
        raise NonFiniteFactorError(step, None, np.empty(0), where)
    if code == _NO_MEMORY:
        raise MemoryError("quorvel_solve: not enough memory for a slice")
    if code == _INVALID:
        raise ValueError(f"method {method!r} is not available for this operator and generator "
                         "in this build")
    raise RuntimeError(f"quorvel_solve: status {code}")


def warn_from_trust(out, name):
    """AccuracyWarning where a completed slice's trust flags it, at the user's line, named by
    the path that gave its results."""
    trust, lead = out["trust"], out["lead"]
    done = out["status"]["code"] == _OK
    flagged = done & (trust["flags"] != 0)
    if not flagged.any():
        return
    paths = sorted({METHOD_NAMES.get(int(m), "?") for m in trust["method"][flagged]})
    where = None
    if lead:
        def where(k, count, total, which):
            return (f" in slice {_index(k, lead)} ({which} of {count} of {total})")
    _errors.warn_from_trust(trust, out["n"], done, f"{name} ({'/'.join(paths)} path)", where)
