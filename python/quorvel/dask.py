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

import dask
import dask.array as da
import numpy as np

from ._checks import integer, number_array
from ._generators import toeplitz_generator as _toeplitz_generator
from ._ldl import factor_batch
from ._operator import row_compressed

__all__ = ["ldl_gs", "toeplitz_generator"]


def _block(op, g, p, q, m, check_finite, errors, threads, offset):
    """One task: the local batch on one block, its slices numbered as in the whole array."""
    return factor_batch(op, g, p, q, m, check_finite=check_finite, errors=errors,
                        threads=threads, return_growth=True, slice_offset=offset)


def _assemble(parts, axis):
    """Nested lists of dask arrays, one level per leading axis, concatenated along those axes."""
    if isinstance(parts, list):
        return da.concatenate([_assemble(x, axis + 1) for x in parts], axis=axis)
    return parts


def ldl_gs(F, G, p, q, m=None, *, check_finite=True, errors="raise", threads=1,
           return_growth=False):
    """:func:`quorvel.ldl_gs` on a dask array G of shape (..., n, p + q), lazily.

    G may be chunked along its leading dimensions only in effect: the last two are put into
    one chunk.  F, p, q, m, `errors` and the shapes are checked at once; NaN and infinity
    (`check_finite`) and breakdowns when the arrays are computed, where ``errors="raise"``
    names the failing slice by its index in the whole of G.  Returns dask arrays as
    :func:`quorvel.ldl_gs` returns NumPy arrays: L, d, then info with ``errors="nan"``, then
    the growth with ``return_growth=True``.  `threads` is the number of threads of one task.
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
    lead_chunks = G.chunks[:-2]
    blocks = G.to_delayed()
    shared_op = dask.delayed(op, traverse=False)
    core = [(G.shape[-2], m), (m,)] + ([()] if errors == "nan" else []) + [()]
    dtypes = [empty[0].dtype, np.float64] + ([np.int64] if errors == "nan" else []) + [np.float64]
    task = dask.delayed(_block, nout=len(core), pure=True)

    def parts(index, axis):
        # nested lists over the block grid of the leading axes; a tuple of outputs at the leaves
        if axis < len(lead_chunks):
            return [parts(index + (b,), axis + 1) for b in range(len(lead_chunks[axis]))]
        shape = tuple(lead_chunks[a][b] for a, b in enumerate(index))
        offset = tuple(sum(lead_chunks[a][:b]) for a, b in enumerate(index)) if index else None
        out = task(shared_op, blocks[index + (0, 0)], p, q, m, check_finite, errors, threads,
                   offset)
        return [da.from_delayed(out[j], shape=shape + core[j], dtype=dtypes[j])
                for j in range(len(core))]

    grid = parts((), 0)

    def pick(tree, j):
        return [pick(x, j) for x in tree] if isinstance(tree[0], list) else tree[j]

    results = [_assemble(pick(grid, j), 0) for j in range(len(core))]
    return tuple(results if return_growth else results[:-1])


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
