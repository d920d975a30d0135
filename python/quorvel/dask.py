"""quorvel's functions on dask arrays: batches chunked along their leading dimensions, lazily.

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

import dask.array as da
import numpy as np

from ._checks import integer, number_array
from ._generators import toeplitz_generator as _toeplitz_generator
from ._ldl import factor_batch
from ._operator import row_compressed

__all__ = ["ldl_gs", "toeplitz_generator"]


def _block(g, op, p, q, m, check_finite, errors, threads, starts, block_id=None):
    """One task: the local batch on one block, its slices numbered as in the whole array."""
    offset = tuple(int(starts[a][b]) for a, b in enumerate(block_id[:len(starts)])) if starts else None
    return factor_batch(op, g, p, q, m, check_finite=check_finite, errors=errors,
                        threads=threads, return_growth=True, slice_offset=offset)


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
    G = da.asarray(G)
    number_array(np.empty((0,), dtype=G.dtype), "G")
    threads = integer(threads, "threads", 0)
    if G.ndim < 2:
        raise ValueError(f"G must be at least 2-D, (..., n, p + q), got an array of shape {G.shape}")
    # every argument checked now, on an empty batch, as the local call checks it
    empty = factor_batch(op, np.zeros((0,) + G.shape[-2:], dtype=G.dtype), p, q, m,
                         check_finite=False, errors=errors, threads=1, return_growth=True)
    m = empty[0].shape[-1]
    G = G.rechunk({G.ndim - 2: -1, G.ndim - 1: -1})
    lead = G.ndim - 2
    lead_chunks = G.chunks[:lead]
    starts = tuple(np.cumsum((0,) + c[:-1]) for c in lead_chunks)
    # the outputs' core shapes, and their element types as the local call gives them
    core = [(G.shape[-2], m), (m,)] + ([()] if errors == "nan" else []) + [()]
    metas = tuple(np.empty((0,) * (lead + len(c)), dtype=e.dtype) for c, e in zip(core, empty))
    # one task per block returns the tuple of results; each output takes its item
    task = functools.partial(_block, op=op, p=p, q=q, m=m, check_finite=check_finite,
                             errors=errors, threads=threads, starts=starts)
    results = G.map_blocks(task, drop_axis=[lead, lead + 1], meta=metas)
    outputs = []
    for j, (c, meta) in enumerate(zip(core, metas)):
        outputs.append(results.map_blocks(
            operator.getitem, j, new_axis=list(range(lead, lead + len(c))) or None,
            chunks=lead_chunks + tuple((k,) for k in c), meta=meta))
    return tuple(outputs if return_growth else outputs[:-1])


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
