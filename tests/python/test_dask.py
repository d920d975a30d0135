"""quorvel.dask on a real distributed cluster of two worker processes on the loopback address:
the same bits as the local batch, failing slices, and a worker that dies during a task."""

import os
import socket
import time
import warnings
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
    # every listener on the loopback address: this version of distributed starts the HTTP
    # servers of the scheduler and the workers even with dashboard_address=None, on 0.0.0.0
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                       worker_dashboard_address="127.0.0.1:0", silence_logs=40)
    try:
        with distributed.Client(cluster, timeout=TIMEOUT) as c:
            yield c
    finally:
        cluster.close(timeout=TIMEOUT)
        if saved is None:
            os.environ.pop("PYTHONPATH", None)
        else:
            os.environ["PYTHONPATH"] = saved


def _children(pid):
    """The processes started by pid, and theirs, from /proc."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for task in Path(f"/proc/{parent}/task").iterdir():
            kids = (task / "children").read_text().split()
            found += [int(k) for k in kids]
            todo += [int(k) for k in kids]
    return found


def _proc_listeners(pid):
    """(address, port) of the TCP sockets pid listens on, from its descriptors and /proc/net."""
    inodes = set()
    for fd in Path(f"/proc/{pid}/fd").iterdir():
        try:
            target = os.readlink(fd)
        except OSError:  # closed meanwhile
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    found = []
    for table, width in (("tcp", 8), ("tcp6", 32)):
        path = Path(f"/proc/{pid}/net/{table}")
        if not path.exists():
            continue
        for line in path.read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] != "0A" or fields[9] not in inodes:  # 0A: LISTEN
                continue
            address, port = fields[1].split(":")
            # the address in 32-bit words of the host's byte order
            raw = b"".join(int(address[i:i + 8], 16).to_bytes(4, "little")
                           for i in range(0, width, 8))
            family = socket.AF_INET if width == 8 else socket.AF_INET6
            found.append((socket.inet_ntop(family, raw), int(port, 16)))
    return found


def listening_sockets():
    """(pid, address, port) of every TCP socket this process and its descendants listen on."""
    try:
        import psutil
    except ImportError:
        psutil = None
    me = os.getpid()
    found = []
    for pid in [me] + _children(me):
        if psutil is not None:
            try:
                conns = psutil.Process(pid).connections(kind="inet")
            except psutil.NoSuchProcess:
                continue
            found += [(pid, c.laddr.ip, c.laddr.port) for c in conns
                      if c.status == psutil.CONN_LISTEN]
        else:
            found += [(pid, a, port) for a, port in _proc_listeners(pid)]
    return found


def test_every_listener_of_the_cluster_is_on_the_loopback_address(client):
    # the scheduler and each worker listen on two ports at least: the protocol and HTTP
    listening = listening_sockets()
    workers = set(client.run(os.getpid).values())
    assert workers and workers <= {pid for pid, _, _ in listening}, listening
    assert len(listening) >= 2 + 2 * len(workers), listening
    assert all(address == "127.0.0.1" for _, address, _ in listening), listening


def test_the_proc_reader_sees_the_listeners_psutil_sees(client):
    psutil = pytest.importorskip("psutil")
    for pid in [os.getpid()] + _children(os.getpid()):
        expected = {(c.laddr.ip, c.laddr.port) for c in psutil.Process(pid).connections(kind="inet")
                    if c.status == psutil.CONN_LISTEN}
        assert set(_proc_listeners(pid)) == expected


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


def _accuracy(caught):
    return [w.message for w in caught if issubclass(w.category, quorvel.AccuracyWarning)]


def test_the_accuracy_warning_of_a_task_reaches_the_client(client):
    # a leading 2×2 minor 2e-15 from singular in slice 3: growth ~1e14, on a worker process
    c = np.tile([4.0, 1.0, 0.5, 0.2], (6, 1))
    c[3] = [1.0, 1.0 - 1e-15, 0.5, 0.2]
    F, G, p, q = quorvel.dask.toeplitz_generator(da.from_array(c, chunks=2))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        _, _, growth = _compute(client, *quorvel.dask.ldl_gs(F, G, p, q, return_growth=True))
        # the warning comes as an event of the scheduler's, beside the result
        deadline = time.monotonic() + TIMEOUT
        while not _accuracy(caught) and time.monotonic() < deadline:
            time.sleep(0.05)
    accuracy = _accuracy(caught)
    assert len(accuracy) == 1, [str(w.message) for w in caught]
    assert "in 1 of 2 slices (the worst: slice (3,))" in str(accuracy[0])
    assert accuracy[0].growth == growth[3] > 1e10


def test_the_one_pass_functions_warn_at_the_client_as_locally(client):
    # an indefinite slice whose order-2 minor is 1e-15 from singular: each one-pass function's
    # task warns on its worker process, and the client gets the warning ldl_gs gives locally
    c = np.tile([4.0, 1.0, 0.5, 0.2, 0.1], (4, 1))
    c[2] = [1.0, 1.0 - 1e-15, -0.74, -0.27, -0.24]
    with warnings.catch_warnings(record=True) as local:
        warnings.simplefilter("always")
        want = quorvel.toeplitz_slogdet(c, method="schur", return_growth=True)[2]
    assert len(_accuracy(local)) == 1
    F, G, p, q = quorvel.dask.toeplitz_generator(da.from_array(c, chunks=2))
    for name, lazy in [("slogdet", quorvel.dask.slogdet), ("inertia", quorvel.dask.inertia)]:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            _compute(client, *lazy(F, G, p, q))
            deadline = time.monotonic() + TIMEOUT
            while not _accuracy(caught) and time.monotonic() < deadline:
                time.sleep(0.05)
        accuracy = _accuracy(caught)
        assert len(accuracy) == 1, (name, [str(w.message) for w in caught])
        assert str(accuracy[0]).startswith(name + ": the result may be inaccurate")
        assert "(the worst: slice (2,))" in str(accuracy[0])
        assert accuracy[0].growth == want[2] > 1e10


# (name, the local call, the lazy call, on a batch of Toeplitz G and one y or a y per slice)
_ONE_PASS = [
    ("gaussian_loglik over a grid, one y", lambda F, G, y: quorvel.gaussian_loglik(F, G, 1, 1, y[0, 0]),
     lambda F, G, y: quorvel.dask.gaussian_loglik(F, G, 1, 1, y[0, 0])),
    ("whiten, a y per slice", lambda F, G, y: quorvel.whiten(F, G, 1, 1, y),
     lambda F, G, y: quorvel.dask.whiten(F, G, 1, 1, da.from_array(y, chunks=(2, 3, -1)))),
    ("slogdet", lambda F, G, y: quorvel.slogdet(F, G, 1, 1, method="schur"),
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


def test_a_batch_of_vectors_under_one_covariance_on_the_local_scheduler(rng):
    import dask

    c = 0.6 ** np.arange(12)
    c[0] = 2.5
    F, G, p, q = quorvel.toeplitz_generator(c)
    y = rng.standard_normal((5, 12))
    with dask.config.set(scheduler="synchronous"):
        for local, lazy in ((quorvel.gaussian_loglik, quorvel.dask.gaussian_loglik),
                            (quorvel.quad_form, quorvel.dask.quad_form),
                            (quorvel.whiten, quorvel.dask.whiten)):
            got = lazy(F, da.from_array(G), p, q, da.from_array(y, chunks=(2, -1))).compute()
            np.testing.assert_array_equal(got, local(F, G, p, q, y))
