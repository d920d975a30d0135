"""quorvel.dask on a real distributed cluster of two worker processes on the loopback address:
the same bits as the local batch, failing slices, and a worker that dies during a task."""

import os
from pathlib import Path

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")

import quorvel  # noqa: E402
import quorvel.dask  # noqa: E402

TIMEOUT = 60  # seconds for any one computation; the whole file takes well under that


def die_once(block, marker):
    """The identity on a block, except that the first task to run it ends its worker process
    (not the empty block dask may try it on to learn its output type)."""
    if block.size == 0:
        return block
    try:
        fd = os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
    except FileExistsError:
        return block
    os.close(fd)
    os._exit(1)


@pytest.fixture(scope="module")
def client():
    # the workers are new processes: they import this module (for die_once) by its folder
    here = str(Path(__file__).resolve().parent)
    saved = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = os.pathsep.join([here] + ([saved] if saved else []))
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None,
                                       worker_dashboard_address=None, silence_logs=40,
                                       # its small HTTP server too on a free loopback port
                                       scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
    try:
        with distributed.Client(cluster, timeout=TIMEOUT) as c:
            yield c
    finally:
        cluster.close(timeout=TIMEOUT)
        if saved is None:
            os.environ.pop("PYTHONPATH", None)
        else:
            os.environ["PYTHONPATH"] = saved


def _toeplitz_batch(rng, shape, n):
    c = rng.uniform(-0.3, 0.3, shape + (n,))
    c[..., 0] = 2.5
    return c


def _compute(client, *arrays):
    return [f.result(timeout=TIMEOUT) for f in client.compute(list(arrays))]


def test_cluster_gives_the_bits_of_the_local_batch(client, rng):
    c = _toeplitz_batch(rng, (6, 5), 40)
    F, G, p, q = quorvel.toeplitz_generator(c)
    G = G * [1.0, 1 + 0.5j]  # complex generators
    L_local, d_local, g_local = quorvel.ldl_gs(F, G, p, q, return_growth=True)
    L, d, g = quorvel.dask.ldl_gs(F, da.from_array(G, chunks=(4, 2, -1, -1)), p, q,
                                  return_growth=True)
    assert isinstance(L, da.Array) and L.shape == L_local.shape
    L, d, g = _compute(client, L, d, g)
    np.testing.assert_array_equal(L, L_local)
    np.testing.assert_array_equal(d, d_local)
    np.testing.assert_array_equal(g, g_local)


def test_cluster_marks_a_failing_slice_with_errors_nan(client, rng):
    c = _toeplitz_batch(rng, (9,), 30)
    c[7, :2] = 1.0  # leading 2×2 minor singular: zero at step 1
    F, G, p, q = quorvel.dask.toeplitz_generator(da.from_array(c, chunks=4))
    L, d, info = quorvel.dask.ldl_gs(F, G, p, q, errors="nan")
    L, d, info = _compute(client, L, d, info)
    np.testing.assert_array_equal(info, [30] * 7 + [1, 30])
    assert np.isnan(L[7]).all() and np.isnan(d[7]).all()
    L_local, d_local = quorvel.ldl_gs(*quorvel.toeplitz_generator(np.delete(c, 7, axis=0)))
    np.testing.assert_array_equal(np.delete(L, 7, axis=0), L_local)
    with pytest.raises(quorvel.ZeroLeadingMinorError, match=r"in slice \(7,\)"):
        client.compute(quorvel.dask.ldl_gs(F, G, p, q)[0]).result(timeout=TIMEOUT)


# (name, the local call, the lazy call, on a batch of Toeplitz G and one y or a y per slice)
_ONE_PASS = [
    ("gaussian_loglik over a grid, one y", lambda F, G, y: quorvel.gaussian_loglik(F, G, 1, 1, y[0, 0]),
     lambda F, G, y: quorvel.dask.gaussian_loglik(F, G, 1, 1, y[0, 0])),
    ("whiten, a y per slice", lambda F, G, y: quorvel.whiten(F, G, 1, 1, y),
     lambda F, G, y: quorvel.dask.whiten(F, G, 1, 1, da.from_array(y, chunks=(2, 3, -1)))),
    ("slogdet", lambda F, G, y: quorvel.slogdet(F, G, 1, 1),
     lambda F, G, y: quorvel.dask.slogdet(F, G, 1, 1)),
]


@pytest.mark.parametrize("name,local,lazy", _ONE_PASS, ids=[c[0] for c in _ONE_PASS])
def test_cluster_gives_the_one_pass_bits_of_the_local_batch(client, rng, name, local, lazy):
    c = _toeplitz_batch(rng, (6, 5), 40) * 0.7 ** np.arange(40)  # positive definite
    y = rng.standard_normal((6, 5, 40))
    F, G, _, _ = quorvel.toeplitz_generator(c)
    expected = local(F, G, y)
    got = lazy(F, da.from_array(G, chunks=(4, 2, -1, -1)), y)
    expected, got = (expected, got) if isinstance(expected, tuple) else ((expected,), (got,))
    for a, b in zip(_compute(client, *got), expected):
        np.testing.assert_array_equal(a, b)


def test_a_worker_dying_during_a_task_is_retried_and_the_result_complete(client, rng, tmp_path):
    c = _toeplitz_batch(rng, (8,), 30)
    F, G, p, q = quorvel.toeplitz_generator(c)
    L_local, d_local = quorvel.ldl_gs(F, G, p, q)
    G_d = da.from_array(G, chunks=(2, -1, -1)).map_blocks(die_once, str(tmp_path / "died"),
                                                          dtype=G.dtype)
    L, d = _compute(client, *quorvel.dask.ldl_gs(F, G_d, p, q))
    assert (tmp_path / "died").exists()
    np.testing.assert_array_equal(L, L_local)
    np.testing.assert_array_equal(d, d_local)


@pytest.mark.parametrize("lead,chunks", [((), ()), ((5,), (2,)), ((3, 4), (2, 3))])
def test_any_leading_shape_on_the_local_scheduler(rng, lead, chunks):
    import dask

    c = _toeplitz_batch(rng, lead, 12)
    F, G, p, q = quorvel.toeplitz_generator(c)
    local = quorvel.ldl_gs(F, G, p, q, errors="nan", return_growth=True)
    lazy = quorvel.dask.ldl_gs(F, da.from_array(G, chunks=chunks + (-1, -1)), p, q, errors="nan",
                               return_growth=True)
    with dask.config.set(scheduler="synchronous"):
        got = dask.compute(*lazy)
    for a, b in zip(got, local):
        np.testing.assert_array_equal(a, b)


def test_core_axes_in_several_chunks_are_joined_before_a_task_reads_its_block(rng):
    import dask

    c = _toeplitz_batch(rng, (6,), 12) * 0.7 ** np.arange(12)  # positive definite
    F, G, p, q = quorvel.toeplitz_generator(c)
    B = rng.standard_normal((6, 12, 3))
    G_d = da.from_array(G, chunks=(4, 5, 1))
    B_d = da.from_array(B, chunks=(3, 7, 2))
    with dask.config.set(scheduler="synchronous"):
        L, d = dask.compute(*quorvel.dask.ldl_gs(F, G_d, p, q))
        Y = quorvel.dask.whiten(F, G_d, p, q, B_d).compute()
    L_local, d_local = quorvel.ldl_gs(F, G, p, q)
    np.testing.assert_array_equal(L, L_local)
    np.testing.assert_array_equal(d, d_local)
    np.testing.assert_array_equal(Y, quorvel.whiten(F, G, p, q, B))
