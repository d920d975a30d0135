"""The Gaussian log-likelihood with its exact gradient: quorvel_loglik and the (block) Toeplitz
forms of the library, called through ctypes on the libquorvel the extension is linked to.

Gradient convention.  For a real l of complex values the gradient returned is
dl/dRe z + i·dl/dIm z = 2·∂l/∂z̄ = conj(2·∂l/∂z) (the Wirtinger derivatives).  That is exactly what
PyTorch stores in a complex tensor's .grad for a real loss (checked: for l = |z|², z.grad = 2z),
so these arrays go to .grad as they stand, and a step against them decreases l.
"""

import ctypes
import ctypes.util
import math

import numpy as np

from . import _batch, _engine
from ._arguments import POLICIES, generator
from ._checks import number_array, number_kind
from ._operator import row_compressed
from ._threads import resolve

_OK, _NO_MEMORY, _BREAKDOWN, _NOT_FINITE, _INVALID, _CANCELLED = range(6)
_INDEFINITE = 3


class _Operator(ctypes.Structure):
    _fields_ = [("form", ctypes.c_uint32), ("b", ctypes.c_uint32),
                ("rowptr", ctypes.c_void_p), ("col", ctypes.c_void_p),
                ("re", ctypes.c_void_p), ("im", ctypes.c_void_p)]


class _Generator(ctypes.Structure):
    _fields_ = [("n", ctypes.c_uint32), ("p", ctypes.c_uint32), ("q", ctypes.c_uint32),
                ("complex", ctypes.c_uint32), ("data", ctypes.c_void_p), ("ld", ctypes.c_uint64),
                ("batch", ctypes.c_uint64), ("stride", ctypes.c_uint64)]


class _Trust(ctypes.Structure):
    _fields_ = [("growth", ctypes.c_double), ("bound", ctypes.c_double),
                ("weak_pivot", ctypes.c_double), ("weak_step", ctypes.c_uint32),
                ("singular_step", ctypes.c_uint32), ("method", ctypes.c_uint32),
                ("flags", ctypes.c_uint32)]


class _Status(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int32), ("argument", ctypes.c_int32), ("step", ctypes.c_uint32),
                ("detail", ctypes.c_uint32), ("slice", ctypes.c_uint64)]


class _Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("threads", ctypes.c_uint32),
                ("errors", ctypes.c_uint32), ("stores", ctypes.c_uint32),
                ("flags", ctypes.c_uint32), ("reserved", ctypes.c_uint32),
                ("cancel", ctypes.c_void_p), ("method", ctypes.c_uint32),
                ("reserved2", ctypes.c_uint32)]


class _LoglikOut(ctypes.Structure):
    _fields_ = [("loglik", ctypes.c_void_p), ("dG", ctypes.c_void_p),
                ("dG_stride", ctypes.c_uint64), ("dY", ctypes.c_void_p),
                ("dY_stride", ctypes.c_uint64), ("trust", ctypes.c_void_p),
                ("status", ctypes.c_void_p), ("logdet", ctypes.c_void_p)]


class _StructuredOut(ctypes.Structure):
    _fields_ = [("loglik", ctypes.c_void_p), ("logdet", ctypes.c_void_p),
                ("dT", ctypes.c_void_p), ("dY", ctypes.c_void_p),
                ("trust", ctypes.c_void_p), ("status", ctypes.c_void_p)]


_lib = None


def _library():
    """libquorvel as the extension module loaded it (its path from the process's mappings), or
    the extension itself where pip compiled the engine into it (its quorvel_* functions visible)."""
    global _lib
    if _lib is not None:
        return _lib
    path = None
    try:
        with open("/proc/self/maps") as maps:
            for line in maps:
                if "libquorvel.so" in line:
                    path = line.split(None, 5)[-1].strip()
                    break
    except OSError:
        pass
    path = path or getattr(_engine, "__file__", None) or ctypes.util.find_library("quorvel")
    if path is None:
        raise ImportError("libquorvel could not be located for the log-likelihood's gradient")
    lib = ctypes.CDLL(path)
    lib.quorvel_loglik.restype = ctypes.c_int32
    lib.quorvel_loglik.argtypes = [ctypes.POINTER(_Operator), ctypes.POINTER(_Generator),
                                   ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint64,
                                   ctypes.c_uint64, ctypes.POINTER(_LoglikOut),
                                   ctypes.POINTER(_Options)]
    lib.quorvel_block_toeplitz_loglik.restype = ctypes.c_int32
    lib.quorvel_block_toeplitz_loglik.argtypes = [
        ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_uint32,
        ctypes.c_uint64, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint64,
        ctypes.c_uint64, ctypes.POINTER(_StructuredOut), ctypes.POINTER(_Options)]
    lib.quorvel_toeplitz_loglik.restype = ctypes.c_int32
    lib.quorvel_toeplitz_loglik.argtypes = [
        ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_uint64,
        ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_uint64,
        ctypes.POINTER(_StructuredOut), ctypes.POINTER(_Options)]
    _lib = lib
    return lib


def _ptr(a):
    return None if a is None else a.ctypes.data


def _options(errors, threads):
    if errors not in POLICIES:
        raise ValueError(f"errors must be 'raise' or 'nan', got {errors!r}")
    o = _Options()
    o.size = ctypes.sizeof(_Options)
    o.threads = resolve(threads)
    o.errors = 1 if errors == "nan" else 0
    return o


def _raise_failure(status, lead):
    """numpy.linalg.LinAlgError (or ValueError) for the first slice that failed."""
    codes = np.array([s.code for s in status])
    bad = np.flatnonzero((codes != _OK) & (codes != _CANCELLED))
    if not bad.size:
        return
    k = int(bad[0])
    s = status[k]
    where = "" if not lead else f" in slice {_batch.slice_index(k, lead)}"
    if s.code == _BREAKDOWN:
        what = ("a negative pivot" if s.detail == _INDEFINITE else "a zero or NaN pivot")
        raise np.linalg.LinAlgError(
            f"R is not positive definite{where}: {what} at step {s.step}")
    if s.code == _NOT_FINITE:
        raise np.linalg.LinAlgError(f"the log-likelihood or its gradient is not finite{where}")
    if s.code == _NO_MEMORY:
        raise MemoryError(f"no memory for the log-likelihood's gradient{where}")
    if s.code == _INVALID:
        raise ValueError(f"argument {s.argument} refused by the library")


def _columns(y, n, ndim_core_G, name="y"):
    B, vectors = _batch.right_hand_sides(number_array(y, name), ndim_core_G, n, name)
    return B, vectors


def gaussian_loglik_grad(F, G, p, q, y, *, check_finite=True, errors="raise", threads=None):
    """(l, dl/dG, dl/dy) of :func:`quorvel.gaussian_loglik`; see its docstring."""
    op = row_compressed(F)
    n = op.n
    G, p, q = generator(op, G, p, q)
    B, vectors = _columns(y, n, G.ndim)
    lead = _batch.broadcast_lead(G, B, "y")
    complex_ = "complex" in (op.kind, number_kind(G.dtype), number_kind(B.dtype))
    dtype = np.complex128 if complex_ else np.float64
    if check_finite:
        for a, what in ((G, "G"), (B, "y"), (np.asarray(op.vals), "F")):
            if not np.isfinite(a).all():
                raise ValueError(f"{what} holds NaN or infinity (check_finite=False lets them through)")
    slices = math.prod(lead)
    Gs = np.ascontiguousarray(
        np.swapaxes(_batch.as_slices(G, lead, dtype), -1, -2))  # (slices, w, n): each ld n
    Ys = np.ascontiguousarray(np.swapaxes(_batch.as_slices(B, lead, dtype), -1, -2))
    k = Ys.shape[-2]
    w = p + q
    rowptr = np.zeros(n + 1, dtype=np.int64)
    rowptr[1:] = np.cumsum(op.counts.astype(np.int64))
    cols = np.ascontiguousarray(op.cols.astype(np.int32) - 1)
    vals = np.asarray(op.vals)
    re = np.ascontiguousarray(vals.real, dtype=np.float64)
    im = np.ascontiguousarray(vals.imag, dtype=np.float64) if np.iscomplexobj(vals) else None
    Fd = _Operator(0, 0, rowptr.ctypes.data, cols.ctypes.data if cols.size else None,
                   re.ctypes.data if re.size else None, _ptr(im) if im is not None and im.size else None)
    if im is None and complex_:
        im = np.zeros_like(re)
        Fd.im = im.ctypes.data if im.size else None
    if not complex_:
        Fd.im = None
    Gd = _Generator(n, p, q, int(complex_), Gs.ctypes.data, n, slices, n * w)
    ll = np.empty((slices, k))
    dG = np.empty((slices, w, n), dtype=dtype)
    dY = np.empty((slices, k, n), dtype=dtype)
    trust = (_Trust * max(slices, 1))()
    status = (_Status * max(slices, 1))()
    out = _LoglikOut(ll.ctypes.data, dG.ctypes.data, n * w, dY.ctypes.data, n * k,
                     ctypes.cast(trust, ctypes.c_void_p), ctypes.cast(status, ctypes.c_void_p), None)
    opts = _options(errors, threads)
    opts.flags = 1  # F checked by row_compressed
    code = _library().quorvel_loglik(ctypes.byref(Fd), ctypes.byref(Gd), Ys.ctypes.data, k, n,
                                     n * k, ctypes.byref(out), ctypes.byref(opts))
    if code == _INVALID and status[0].code == _INVALID:
        raise ValueError(f"argument {status[0].argument} refused by the library")
    if errors == "raise":
        _raise_failure(status[:slices], lead)
    dG = np.swapaxes(dG, -1, -2)
    dY = np.swapaxes(dY, -1, -2)
    if vectors:
        ll, dY = ll[:, 0], dY[..., 0]
    if G.ndim == 2 and not lead:
        pass
    shape_G = lead + G.shape[-2:]
    dG = dG.reshape(shape_G) if lead else dG[0]
    if lead:
        ll = ll.reshape(lead + ll.shape[1:])
        dY = dY.reshape(lead + dY.shape[1:])
    else:
        ll = float(ll[0]) if vectors else ll[0]
        dY = dY[0]
    return ll, dG, dY


def _structured(fn, T, y, core_ndim, errors, threads, K, method=0, grad=True):
    """(l, dl/dT, dl/dy) of the block Toeplitz (fn 'block') or Toeplitz (fn 'scalar') forms;
    grad False: (l, trust) alone, trust the slices' records (TRUST_DTYPE), warned from."""
    T = number_array(T, "T" if fn == "block" else "c")
    complex_ = number_kind(T.dtype) == "complex"
    y = number_array(y, "y")
    complex_ = complex_ or number_kind(y.dtype) == "complex"
    dtype = np.complex128 if complex_ else np.float64
    if fn == "block":
        if T.ndim < 2:
            raise ValueError(f"T must be (..., K, N·K), got shape {T.shape}")
        K = T.shape[-2]
        if K == 0 or T.shape[-1] % K != 0 or T.shape[-1] == 0:
            raise ValueError(f"T must be (..., K, N·K) with K >= 1, got shape {T.shape}")
        n = T.shape[-1]
    else:
        if T.ndim < 1 or T.shape[-1] == 0:
            raise ValueError(f"c must be (..., n) with n >= 1, got shape {T.shape}")
        n = T.shape[-1]
        if complex_ and np.any(np.asarray(T)[..., 0].imag != 0):
            raise ValueError("c[0] must be real (R is Hermitian)")
    Tlead = T.shape[:T.ndim - core_ndim]
    B, vectors = _batch.right_hand_sides(y, len(Tlead) + 2, n, "y")
    try:
        lead = np.broadcast_shapes(Tlead, B.shape[:-2])
    except ValueError:
        raise ValueError(f"the leading dimensions of T {Tlead} and y {B.shape[:-2]} do not "
                         "broadcast") from None
    slices = math.prod(lead)
    Ts = np.ascontiguousarray(np.broadcast_to(T, lead + T.shape[len(Tlead):]).reshape(
        (slices,) + T.shape[len(Tlead):]).astype(dtype, copy=False))
    if fn == "block":
        Ts = np.ascontiguousarray(np.swapaxes(Ts, -1, -2))  # column-major K x n: (n, K) rows
    Ys = np.ascontiguousarray(np.swapaxes(_batch.as_slices(B, lead, dtype), -1, -2))
    k = Ys.shape[-2]
    ll = np.empty((slices, k))
    dT = np.empty(Ts.shape, dtype=dtype) if grad else None
    dY = np.empty((slices, k, n), dtype=dtype) if grad else None
    trust = (_Trust * max(slices, 1))()
    status = (_Status * max(slices, 1))()
    out = _StructuredOut(ll.ctypes.data, None, _ptr(dT), _ptr(dY),
                         ctypes.cast(trust, ctypes.c_void_p), ctypes.cast(status, ctypes.c_void_p))
    opts = _options(errors, threads)
    opts.method = method
    lib = _library()
    per = Ts[0].size if slices else 0
    if fn == "block":
        code = lib.quorvel_block_toeplitz_loglik(Ts.ctypes.data, K, n // K, K, int(complex_),
                                                 slices, per, Ys.ctypes.data, k, n, n * k,
                                                 ctypes.byref(out), ctypes.byref(opts))
    else:
        code = lib.quorvel_toeplitz_loglik(Ts.ctypes.data, n, int(complex_), slices, n,
                                           Ys.ctypes.data, k, n, n * k, ctypes.byref(out),
                                           ctypes.byref(opts))
    if code == _INVALID and status[0].code == _INVALID:
        raise ValueError(f"argument {status[0].argument} refused by the library")
    if errors == "raise":
        _raise_failure(status[:slices], lead)
    if not grad:
        return _value_and_trust(ll, vectors, lead, trust, status, slices, n)
    if fn == "block":
        dT = np.swapaxes(dT, -1, -2)
    dY = np.swapaxes(dY, -1, -2)
    if vectors:
        ll, dY = ll[:, 0], dY[..., 0]
    if lead:
        return (ll.reshape(lead + ll.shape[1:]), dT.reshape(lead + dT.shape[1:]),
                dY.reshape(lead + dY.shape[1:]))
    return (float(ll[0]) if vectors else ll[0]), dT[0], dY[0]


def _value_and_trust(ll, vectors, lead, trust, status, slices, n):
    """(l, trust records) shaped as the gradient's l, after an AccuracyWarning from the trust of
    the route each completed slice took."""
    from ._solve import STATUS, TRUST, warn_from_trust
    records = np.zeros(slices, dtype=TRUST)
    codes = np.zeros(slices, dtype=STATUS)
    for s in range(slices):
        for f in TRUST.names:
            records[f][s] = getattr(trust[s], f)
        codes["code"][s] = status[s].code
    warn_from_trust({"trust": records, "status": codes, "lead": lead, "n": n}, "toeplitz_loglik")
    if vectors:
        ll = ll[:, 0]
    if lead:
        return ll.reshape(lead + ll.shape[1:]), records.reshape(lead)
    return (float(ll[0]) if vectors else ll[0]), records[0]


def toeplitz_loglik_grad(c, y, *, errors="raise", threads=None, method=0):
    """(l, dl/dc, dl/dy) of :func:`quorvel.toeplitz_loglik`; see its docstring."""
    return _structured("scalar", c, y, 1, errors, threads, 1, method)


def toeplitz_loglik_value(c, y, *, errors="raise", threads=None, method=0):
    """(l, trust records) of :func:`quorvel.toeplitz_loglik` through quorvel_toeplitz_loglik
    (the superfast route for method 3, or 0 at n >= the crossover)."""
    return _structured("scalar", c, y, 1, errors, threads, 1, method, grad=False)


def block_toeplitz_loglik(T, y, *, grad=True, errors="raise", threads=None):
    """Gaussian log-likelihood of y under the block-Toeplitz covariance R with first block row T
    (as :func:`quorvel.block_toeplitz_generator` reads it; T_0 taken as its Hermitian part), and
    with ``grad=True`` its exact gradient: (l, dl/dT, dl/dy).

    Real: l = −½·(yᵀR⁻¹y + log det R + n·log 2π); complex: −(yᴴR⁻¹y + log det R + n·log π).
    With x = R⁻¹y and W = x·xᴴ − R⁻¹ (summed over the columns of y) in K×K blocks W_ij:
    real, dl/dT_0 = ½·Σ_i W_ii and dl/dT_j = Σ_i W_i,i+j; complex, dl/dT_0 = Σ_i W_ii and
    dl/dT_j = 2·Σ_i W_i,i+j.  dl/dy = −x (real) or −2x (complex).  Complex gradients are
    dl/dRe + i·dl/dIm, which is what PyTorch puts in a complex tensor's .grad for a real loss
    (twice the derivative with respect to the conjugate; see :func:`quorvel.gaussian_loglik`).

    T of shape (..., K, N·K) and y as for :func:`quorvel.toeplitz_loglik` (vectors (..., n) or
    columns (..., n, k)); leading dimensions broadcast and make a batch.  ``errors="nan"``:
    failing slices hold NaN; otherwise numpy.linalg.LinAlgError where R is not positive definite.

    Cost: with n = N·K, about three recursions of O(n²·K) (a first pass, its recomputation from
    ⌊√(n/2)⌋-spaced checkpoints, the adjoint) plus O(n²·k); memory about 1.4·n^1.5·2K values
    per slice running at once.  ``grad=False`` gives l alone by the one-pass forward recursion
    in O(n·K) memory.
    """
    if not grad:
        from ._generators import block_toeplitz_generator
        from ._forward import gaussian_loglik
        return gaussian_loglik(*block_toeplitz_generator(T), y, errors=errors, threads=threads)
    return _structured("block", T, y, 2, errors, threads, None)


_GRADIENT_DOC = """
    Gradient: ``grad=True`` returns (l, dl/d{what}, dl/dy), the exact gradient (to rounding) of l,
    summed over the columns of y where y holds columns (each vector of a batch its own), of the
    shapes of {what} and y.  Real: dl/dy = −R⁻¹y.  Complex: the gradient is dl/dRe + i·dl/dIm
    (= 2·∂l/∂z̄), which is what PyTorch puts in a complex tensor's .grad for a real loss, and
    dl/dy = −2·R⁻¹y.  y of zero columns, (n, 0): dl/d{what} of −½·log det R (complex:
    −log det R) alone, as a log-determinant's backward pass needs.  With ``errors="nan"`` a
    failing slice holds NaN in all three results (no count of completed steps is appended).
    {how}"""

_HOW_G = """The library runs a plain recursion of its own with a hyperbolic
    Householder step and reverse mode through it, recomputing the steps from ⌊√(n/2)⌋-spaced
    checkpoints of the generator: about three recursions of O(n²·(p+q)) (more than the value's
    one optimised pass) and about 1.4·n^1.5·(p+q) values of memory per slice running at once
    (0.72 GB at n = 10⁵, p + q = 2, real).  l then comes from that recursion (equal to rounding
    to the value alone, not bit for bit)."""

_HOW_C = """dl/dc: real, dl/dc_0 = ½·(|x|² − tr R⁻¹) and dl/dc_j = Σ_i x_i·x_(i+j) −
    Σ_i (R⁻¹)_(i+j,i); complex, dl/dc_j = 2·Σ_i (x·xᴴ − R⁻¹)_(i+j,i) and dl/dc_0 = |x|² − tr R⁻¹
    (real; its imaginary part gets 0), x = R⁻¹y.  Made from R⁻¹·e₁ and log det R, by the
    superfast steps (O(n log² n); method "auto" from n = 4096 where their trust raises no flag,
    and "superfast") or else the Levinson recursion (O(n²)), and the Gohberg–Semencul form of
    R⁻¹, its products and diagonal sums by FFT (O(n log n) per column of y); O(n) memory."""


def document_gradients(gaussian, toeplitz):
    """The gradient's section appended to the docstrings of the two functions with grad=."""
    gaussian.__doc__ += _GRADIENT_DOC.format(what="G", how=_HOW_G)
    toeplitz.__doc__ += _GRADIENT_DOC.format(what="c", how=_HOW_C)
