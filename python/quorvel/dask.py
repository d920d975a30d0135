"""quorvel's functions on dask arrays: batches chunked along their leading dimensions, lazily.

ldl_gs, the one-pass slogdet, inertia, whiten, quad_form and gaussian_loglik, and
toeplitz_generator:

    import dask.array as da, quorvel.dask
    G = da.from_array(G_numpy, chunks=(100, -1, -1))         # 100 slices per task
    L, d = quorvel.dask.ldl_gs(F, G, p, q)                    # lazy dask arrays
    L, d = dask.compute(L, d)                                 # on any scheduler or cluster

Each block of slices is one task, which runs the local batch (quorvel.ldl_gs) on it, so every
slice has exactly the bits of a single call.  A task uses `threads` threads (default 1): the
scheduler runs as many tasks at once as a worker has threads.  dask is imported here only, so the
rest of the package does not need it.
"""

import functools
import operator
import string
import warnings

import dask.array as da
import numpy as np

from . import _forward
from ._checks import number_array
from ._generators import toeplitz_generator as _toeplitz_generator
from ._ldl import factor_batch
from ._threads import thread_count
from ._operator import row_compressed

__all__ = ["gaussian_loglik", "inertia", "ldl_gs", "quad_form", "slogdet", "toeplitz_generator",
           "whiten"]


def _to_client(warning):
    """Issue `warning`; in a task on a distributed worker also at the client, which would not
    see a warning of the worker's own."""
    try:
        from distributed import get_worker, warn
        get_worker()
    except (ImportError, ValueError):  # not on a worker: the client's own process
        warnings.warn(warning, stacklevel=2)
        return
    warn(warning)


def _generator(G):
    G = da.asarray(G)
    number_array(np.empty((0,), dtype=G.dtype), "G")
    if G.ndim < 2:
        raise ValueError(f"G must be at least 2-D, (..., n, p + q), got an array of shape {G.shape}")
    return G


def _block(local, g, b, *starts):
    """One task: the local batch on one block, its slices numbered as in the whole array (the
    first entry of each axis's block of positions is the block's offset along it)."""
    offset = tuple(int(s[0]) if s.size else 0 for s in starts) if starts else None
    return tuple(np.asarray(r) for r in local(g, b, offset))


def _lazy(local, G, B, empty, core):
    """Dask arrays of the results of local(g, b, offset) over the blocks of G (..., n, w) and B
    (..., n, k) or None, their leading dimensions broadcast together and chunked as G's.

    `empty` is local's results on an empty batch (their dtypes), `core` their core shapes.  One
    task per block returns all results; each output takes its item, so work on one of them
    fuses with taking it out into one further task per block.
    """
    lead = G.shape[:-2] if B is None else np.broadcast_shapes(G.shape[:-2], B.shape[:-2])
    G = da.broadcast_to(G, lead + G.shape[-2:]).rechunk({G.ndim - 2: -1, G.ndim - 1: -1})
    lead_chunks = G.chunks[:len(lead)]
    axes = string.ascii_letters[:len(lead)]
    args = [G, axes + "XY"]
    if B is not None:
        B = da.broadcast_to(B, lead + B.shape[-2:]).rechunk(lead_chunks + ((B.shape[-2],), (B.shape[-1],)))
        args += [B, axes + "XZ"]
    for a, chunks in enumerate(lead_chunks):
        args += [da.arange(lead[a], chunks=chunks), axes[a]]
    metas = tuple(np.empty((0,) * (len(lead) + len(c)), dtype=e.dtype) for c, e in zip(core, empty))
    task = functools.partial(_block, local) if B is not None else functools.partial(
        lambda local, g, *starts: _block(local, g, None, *starts), local)
    results = da.blockwise(task, axes, *args, concatenate=True, meta=metas)
    outputs = []
    for j, (c, meta) in enumerate(zip(core, metas)):
        outputs.append(results.map_blocks(
            operator.getitem, j, new_axis=list(range(len(lead), len(lead) + len(c))) or None,
            chunks=lead_chunks + tuple((k,) for k in c), meta=meta))
    return tuple(outputs)


def ldl_gs(F, G, p, q, m=None, *, check_finite=True, errors="raise", threads=1,
           return_growth=False):
    """:func:`quorvel.ldl_gs` on a dask array G of shape (..., n, p + q), lazily.

    G may be chunked along its leading dimensions only in effect: the last two are put into
    one chunk.  F, p, q, m, `errors` and the shapes are checked at once; NaN and infinity
    (`check_finite`) and breakdowns when the arrays are computed, where ``errors="raise"``
    names the failing slice by its index in the whole of G.  Returns dask arrays as
    :func:`quorvel.ldl_gs` returns NumPy arrays: L, d, then info with ``errors="nan"``, then
    the growth with ``return_growth=True``.  `threads` is the number of threads of one task.
    One task per block gives all the results; work on one of them (a reduction of L, say)
    fuses with taking it out into one further task per block.
    """
    op = row_compressed(F)
    G = _generator(G)
    threads = thread_count(threads)

    def local(g, b, offset, check_finite=check_finite, threads=threads):
        return factor_batch(op, g, p, q, m, check_finite=check_finite, errors=errors,
                            threads=threads, return_growth=True, slice_offset=offset,
                            warn=_to_client)

    # every argument checked now, on an empty batch, as the local call checks it
    empty = local(np.zeros((0,) + G.shape[-2:], dtype=G.dtype), None, None, False, 1)
    n, m_ = empty[0].shape[-2:]
    core = [(n, m_), (m_,)] + ([()] if errors == "nan" else []) + [()]
    outputs = _lazy(local, G, None, empty, core)
    return outputs if return_growth else outputs[:-1]


# name -> (product, the right-hand side's name or None, core shapes of the results given n, k and
# vectors, the shaping of the engine's results)
_FORWARD = {
    "slogdet": ("pivots", None, lambda n, k, v: [(), ()], _forward.slogdet_results),
    "inertia": ("pivots", None, lambda n, k, v: [(), ()], _forward.inertia_results),
    "whiten": ("whiten", "B", lambda n, k, v: [(n,) if v else (n, k)], _forward.whiten_results),
    "quad_form": ("quad_form", "B", lambda n, k, v: [() if v else (k, k)], _forward.quad_form_results),
    "gaussian_loglik": ("loglik", "y", lambda n, k, v: [() if v else (k,)], _forward.loglik_results),
}


def _forward_lazy(function, F, G, p, q, B, check_finite, errors, threads):
    """One of the one-pass functions over dask arrays G and B (B NumPy or dask, or None)."""
    product, name, core_of, shape = _FORWARD[function]
    op = row_compressed(F)
    G = _generator(G)
    threads = thread_count(threads)
    vectors = False
    if B is not None:
        B = da.asarray(B)
        number_array(np.empty((0,), dtype=B.dtype), name)
        n = G.shape[-2]  # vectors as the local functions read them
        vectors = (B.ndim == 1 or B.ndim == G.ndim - 1
                   or (B.ndim >= 2 and B.shape[-1] == n and B.shape[-2] != n))
        if vectors:
            B = B[..., None]

    def local(g, b, offset, check_finite=check_finite, threads=threads):
        lead, _, out = _forward.forward_batch(op, g, p, q, b, product, name or "B",
                                              check_finite=check_finite, errors=errors,
                                              threads=threads, slice_offset=offset,
                                              caller=function, warn=_to_client)
        results = shape(lead, out, errors) if B is None else shape(lead, vectors, out, errors)
        return results if isinstance(results, tuple) else (results,)

    n = G.shape[-2]
    k = 0 if B is None else B.shape[-1]
    empty_b = None if B is None else np.zeros((0,) + B.shape[-2:], dtype=B.dtype)
    # every argument checked now, on an empty batch, as the local call checks it
    empty = local(np.zeros((0,) + G.shape[-2:], dtype=G.dtype), empty_b, None, False, 1)
    core = core_of(n, k, vectors) + ([()] if errors == "nan" else [])
    return _lazy(local, G, B, empty, core)


def _one(outputs, errors):
    return outputs[0] if len(outputs) == 1 else outputs


def slogdet(F, G, p, q, *, check_finite=True, errors="raise", threads=1):
    """:func:`quorvel.slogdet` with ``method="schur"`` (the one pass, which warns at the client
    where it may be inaccurate) on a dask array G of shape (..., n, p + q), lazily: dask arrays
    sign and logabsdet of G's leading shape (then info with ``errors="nan"``).  Chunks, checks
    and `threads` as for :func:`ldl_gs`."""
    return _forward_lazy("slogdet", F, G, p, q, None, check_finite, errors, threads)


def inertia(F, G, p, q, *, check_finite=True, errors="raise", threads=1):
    """:func:`quorvel.inertia` with ``method="schur"`` on a dask array G, lazily: the counts as
    dask arrays."""
    return _forward_lazy("inertia", F, G, p, q, None, check_finite, errors, threads)


def whiten(F, G, p, q, B, *, check_finite=True, errors="raise", threads=1):
    """:func:`quorvel.whiten` on a dask array G and B (NumPy or dask), lazily: B is read against
    G as the local function reads it, and its leading dimensions broadcast with G's and are
    chunked as G's."""
    return _one(_forward_lazy("whiten", F, G, p, q, B, check_finite, errors, threads), errors)


def quad_form(F, G, p, q, B, *, check_finite=True, errors="raise", threads=1):
    """:func:`quorvel.quad_form` on dask arrays, lazily; B as for :func:`whiten`."""
    return _one(_forward_lazy("quad_form", F, G, p, q, B, check_finite, errors, threads), errors)


def gaussian_loglik(F, G, p, q, y, *, check_finite=True, errors="raise", threads=1):
    """:func:`quorvel.gaussian_loglik` on dask arrays, lazily; y as B for :func:`whiten`.

    The likelihood over a grid of covariances: G of shape (*grid, n, p + q) chunked along the
    grid, one y of shape (n,), and one task per block of the grid:

        G = quorvel.dask.toeplitz_generator(da.from_array(c_grid, chunks=(50, -1)))[1]
        ll = quorvel.dask.gaussian_loglik(F, G, 1, 1, y)      # a dask array of the grid's shape
    """
    return _one(_forward_lazy("gaussian_loglik", F, G, p, q, y, check_finite, errors, threads), errors)


def toeplitz_generator(c):
    """:func:`quorvel.toeplitz_generator` on a dask array c of shape (..., n), lazily.

    Returns (F, G, 1, 1) with G a dask array of shape (..., n, 2), chunked as c along the
    leading dimensions.
    """
    c = da.asarray(c)
    if c.ndim < 1 or c.shape[-1] == 0:
        raise ValueError(f"c must have at least one entry along its last axis, got shape {c.shape}")
    number_array(np.empty((0,), dtype=c.dtype), "c")
    c = c.rechunk({c.ndim - 1: -1})
    n = c.shape[-1]
    F, sample, _, _ = _toeplitz_generator(np.ones(n, dtype=c.dtype))
    G = c.map_blocks(lambda block: _toeplitz_generator(block)[1], dtype=sample.dtype,
                     chunks=c.chunks + ((2,),), new_axis=c.ndim)
    return F, G, 1, 1
