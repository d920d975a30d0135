"""Batches in every NumPy layout: the engine reads G in place where it can describe the layout and
copies it where not, with the same bits, the same refusal of NaN and Ctrl-C as prompt; and out=
of the log-likelihoods."""

import _thread
import gc
import os
import threading
import time

import numpy as np
import pytest
import scipy.sparse as sp

import quorvel


def _batch(rng, slices, n, complex_=False):
    c = 0.6 ** np.arange(n) * rng.uniform(-1, 1, (slices, n))
    if complex_:
        c = c * np.exp(2j * np.pi * rng.random((slices, n)))
    c[:, 0] = 2.5
    return quorvel.toeplitz_generator(c)


def _layouts(G):
    """G of shape (slices, n, w) in layouts the engine takes in place (column-major slices, with
    columns or slices apart) and ones it must copy (rows apart, negative steps), each with the
    values of G; the first is G itself."""
    wide = np.zeros(G.shape[:1] + (G.shape[2], G.shape[1] + 3), G.dtype)  # columns n + 3 apart
    wide[:, :, :G.shape[1]] = np.swapaxes(G, 1, 2)
    spaced = np.swapaxes(np.zeros((2 * G.shape[0], G.shape[2], G.shape[1]), G.dtype), 1, 2)
    spaced[::2] = G
    return {
        "column-major slices": G,
        "C-contiguous": np.ascontiguousarray(G),
        "Fortran-contiguous": np.asfortranarray(G),
        "columns apart": np.swapaxes(wide, 1, 2)[:, :G.shape[1], :],
        "every other slice": spaced[::2],
        "slices reversed": G[::-1].copy()[::-1],
        "rows reversed": np.ascontiguousarray(G[:, ::-1])[:, ::-1],
    }


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_every_layout_gives_the_bits_of_the_column_major_batch(complex_):
    rng = np.random.default_rng(11)
    F, G, p, q = _batch(rng, 9, 20, complex_)
    y = rng.standard_normal((9, 20))
    want_ll = quorvel.gaussian_loglik(F, G, p, q, y, threads=3)
    want_L, want_d = quorvel.ldl_gs(F, G, p, q, threads=3)
    want_Y = quorvel.whiten(F, G, p, q, y, threads=3)
    for name, g in _layouts(G).items():
        assert np.array_equal(g, G), name
        ll = quorvel.gaussian_loglik(F, g, p, q, y, threads=3)
        L, d = quorvel.ldl_gs(F, g, p, q, threads=3)
        Y = quorvel.whiten(F, g, p, q, y, threads=3)
        for got, want in ((ll, want_ll), (L, want_L), (d, want_d), (Y, want_Y)):
            assert got.tobytes() == want.tobytes(), name


@pytest.mark.parametrize("bad", [np.nan, np.inf], ids=["nan", "inf"])
def test_a_non_finite_G_is_refused_in_every_layout(bad):
    rng = np.random.default_rng(12)
    F, G, p, q = _batch(rng, 6, 16)
    y = rng.standard_normal((6, 16))
    value = G[4, 7, 1]
    for name, g in _layouts(G).items():
        g[4, 7, 1] = bad
        for call in (lambda: quorvel.gaussian_loglik(F, g, p, q, y, threads=2),
                     lambda: quorvel.slogdet(F, g, p, q, threads=2),
                     lambda: quorvel.ldl_gs(F, g, p, q, threads=2, errors="nan")):
            with pytest.raises(ValueError, match=r"G holds NaN or infinity in slice \(4,\)"):
                call()
        g[4, 7, 1] = value
    # a bad y beside a bad G: the generator is named first for its slice, y for its own
    g = G.copy()
    g[3, 0, 0] = np.nan
    y_bad = y.copy()
    y_bad[1, 2] = np.inf
    with pytest.raises(ValueError, match=r"y holds NaN or infinity in slice \(1,\)"):
        quorvel.gaussian_loglik(F, g, p, q, y_bad, threads=2)
    # check_finite=False lets the NaN through to the recursion, which reports it
    with pytest.raises(quorvel.NonFiniteFactorError):
        quorvel.ldl_gs(F, g, p, q, check_finite=False)


def test_out_receives_the_log_likelihoods():
    rng = np.random.default_rng(13)
    F, G, p, q = _batch(rng, 5, 12)
    c = rng.uniform(-0.3, 0.3, (5, 12)) / np.arange(1, 13)
    c[:, 0] = 2.0
    y = rng.standard_normal((5, 12))
    want = quorvel.gaussian_loglik(F, G, p, q, y)
    out = np.full(5, -1.0)
    assert quorvel.gaussian_loglik(F, G, p, q, y, out=out) is out
    assert out.tobytes() == want.tobytes()
    # k columns: (slices, k); with errors="nan" and return_growth out comes first
    Y = np.stack([y, 2 * y], axis=-1)
    want2, info, growth = quorvel.gaussian_loglik(F, G, p, q, Y, errors="nan", return_growth=True)
    out2 = np.empty((5, 2))
    got = quorvel.gaussian_loglik(F, G, p, q, Y, errors="nan", return_growth=True, out=out2)
    assert got[0] is out2 and out2.tobytes() == want2.tobytes()
    assert np.array_equal(got[1], info) and np.array_equal(got[2], growth)
    # a strided view is written through
    base = np.zeros((5, 2))
    assert quorvel.gaussian_loglik(F, G, p, q, y, out=base[:, 1]) is not None
    assert base[:, 1].tobytes() == want.tobytes() and not base[:, 0].any()
    # one vector: a 0-d array
    single = np.empty(())
    quorvel.gaussian_loglik(F, G[0], p, q, y[0], out=single)
    assert single[()] == quorvel.gaussian_loglik(F, G[0], p, q, y[0])
    # toeplitz_loglik passes it on
    out3 = np.empty(5)
    assert quorvel.toeplitz_loglik(c, y, out=out3) is out3
    assert out3.tobytes() == quorvel.toeplitz_loglik(c, y).tobytes()


@pytest.mark.parametrize("out,error,match", [
    (np.full(4, 7.0), ValueError, r"shape \(5,\), got \(4,\)"),
    (np.full((5, 1), 7.0), ValueError, r"shape \(5,\)"),
    (np.full(5, 7.0, np.float32), TypeError, "dtype float64, got float32"),
    (np.full(5, 7.0, np.complex128), TypeError, "dtype float64"),
    ([0.0] * 5, TypeError, "numpy.ndarray, got list"),
], ids=["short", "extra axis", "float32", "complex", "list"])
def test_out_of_another_shape_or_type_is_refused_and_untouched(out, error, match):
    rng = np.random.default_rng(14)
    F, G, p, q = _batch(rng, 5, 8)
    y = rng.standard_normal((5, 8))
    before = np.array(out, copy=True)
    with pytest.raises(error, match=match):
        quorvel.gaussian_loglik(F, G, p, q, y, out=out)
    assert np.array_equal(np.asarray(out), before)


def test_out_read_only_or_with_grad_is_refused():
    rng = np.random.default_rng(15)
    F, G, p, q = _batch(rng, 3, 6)
    y = rng.standard_normal((3, 6))
    frozen = np.zeros(3)
    frozen.flags.writeable = False
    with pytest.raises(ValueError, match="writeable"):
        quorvel.gaussian_loglik(F, G, p, q, y, out=frozen)
    with pytest.raises(ValueError, match="grad"):
        quorvel.gaussian_loglik(F, G, p, q, y, grad=True, out=np.zeros(3))
    # a failing call leaves out as it was
    out = np.full(3, 7.0)
    c = np.array([[1.0, 2.0, 0.0, 0.0, 0.0, 0.0]] * 3)  # not definite
    with pytest.raises(np.linalg.LinAlgError):
        quorvel.toeplitz_loglik(c, y, out=out)
    assert np.all(out == 7.0)


@pytest.mark.skipif(float(os.environ.get("QUORVEL_TEST_SLOWDOWN", "1")) > 1,
                    reason="under valgrind the timer's interrupt is not delivered reliably while "
                    "the batch runs")
def test_ctrl_c_stops_a_batch_read_in_place():
    # 2000 short slices (column-major, one shared with stride 0: read in place), about 20 s on
    # one thread; the interrupt comes after 0.3 s and waits only for the slice under way
    rng = np.random.default_rng(16)
    n, w = 1000, 16
    F = sp.csr_array(np.diag(np.full(n - 1, 0.5), -1))
    G = np.broadcast_to(np.asfortranarray(rng.standard_normal((n, w))), (2000, n, w))
    y = rng.standard_normal(n)
    gc.collect()
    before = quorvel._engine.live_jobs()
    timer = threading.Timer(0.3, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            quorvel.whiten(F, G, w // 2, w // 2, y, threads=1)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 10
    deadline = time.monotonic() + 10
    while quorvel._engine.live_jobs() > before and time.monotonic() < deadline:
        time.sleep(0.01)
    assert quorvel._engine.live_jobs() <= before
