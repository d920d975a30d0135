"""Batches over leading dimensions: each slice's bits as a single call, failing slices reported
or marked, and the package's thread setting."""

import warnings

import numpy as np
import pytest

import quorvel
from conftest import random_lower


def _batch(rng, lead, n, w, complex_):
    G = rng.standard_normal(lead + (n, w))
    if complex_:
        G = G + 1j * rng.standard_normal(lead + (n, w))
    return G


@pytest.mark.parametrize("lead", [(5,), (2, 3), (1,), (0,), (3, 0, 2)])
@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
@pytest.mark.parametrize("threads", [1, 4])
def test_each_slice_has_the_bits_of_a_single_call(rng, lead, complex_, threads):
    n, p, q = 30, 3, 1
    F = random_lower(rng, n, 0.2, complex_)
    G = _batch(rng, lead, n, p + q, complex_)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quorvel.AccuracyWarning)
        L, d, info, growth = quorvel.ldl_gs(F, G, p, q, m=20, errors="nan", threads=threads,
                                            return_growth=True)
        assert L.shape == lead + (n, 20) and d.shape == lead + (20,)
        assert info.shape == lead and growth.shape == lead
        for k in np.ndindex(*lead):
            try:
                L1, d1, g1 = quorvel.ldl_gs(F, G[k], p, q, m=20, return_growth=True)
            except np.linalg.LinAlgError as e:
                assert info[k] == e.step and np.isnan(L[k]).all()
                continue
            assert info[k] == 20 and growth[k] == g1
            np.testing.assert_array_equal(L[k], L1)
            np.testing.assert_array_equal(d[k], d1)
            assert L[k].flags.f_contiguous


def test_a_batch_larger_than_the_caches_streams_its_factors_to_the_same_bits(rng):
    # 600 factors of 128 x 128 doubles, 75 MiB together: each L_k goes past the caches, where a
    # single call of that size stores it through them
    n, slices = 128, 600
    c = rng.uniform(-0.2, 0.2, (slices, n)) / np.arange(1, n + 1)
    c[:, 0] = 2.0
    F, G, p, q = quorvel.toeplitz_generator(c)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quorvel.AccuracyWarning)
        L, d, growth = quorvel.ldl_gs(F, G, p, q, threads=3, return_growth=True)
        for k in (0, 7, 311, slices - 1):
            L1, d1, g1 = quorvel.ldl_gs(F, G[k], p, q, return_growth=True)
            np.testing.assert_array_equal(L[k], L1)
            np.testing.assert_array_equal(d[k], d1)
            assert growth[k] == g1


def _failing_batch(rng, n=8, slices=12, bad=(5, 9)):
    c = rng.uniform(-0.2, 0.2, (slices, n))
    c[:, 0] = 2.0
    c[bad[0], :2] = 1.0  # leading 2×2 minor [[1, 1], [1, 1]]: zero at step 1
    c[bad[1], 0] = 0.0  # zero diagonal: zero at step 0
    return quorvel.toeplitz_generator(c)


def test_errors_nan_marks_failing_slices_and_counts_their_steps(rng):
    F, G, p, q = _failing_batch(rng)
    L, d, info = quorvel.ldl_gs(F, G, p, q, errors="nan", threads=3)
    assert info.dtype == np.int64
    np.testing.assert_array_equal(info, [8, 8, 8, 8, 8, 1, 8, 8, 8, 0, 8, 8])
    for k in (5, 9):
        assert np.isnan(L[k]).all() and np.isnan(d[k]).all()
    L3, d3 = quorvel.ldl_gs(F, G[3], p, q)
    np.testing.assert_array_equal(L[3], L3)


def test_errors_nan_marks_overflow_too():
    G = np.array([[[2, 1], [.5, .5]], [[1e200, 1e200], [1, 0]]])  # slice 1: J-norm inf − inf
    L, d, info = quorvel.ldl_gs(quorvel.shift(2), G, 1, 1, errors="nan")
    np.testing.assert_array_equal(info, [2, 0])
    assert np.isfinite(L[0]).all() and np.isnan(L[1]).all()
    with pytest.raises(quorvel.NonFiniteFactorError, match=r"overflow or NaN at step 0 in slice \(1,\)"):
        quorvel.ldl_gs(quorvel.shift(2), G, 1, 1)


@pytest.mark.parametrize("lead,index", [((12,), (5,)), ((3, 4), (1, 1))])
@pytest.mark.parametrize("threads", [1, 4, 12])
def test_errors_raise_names_the_first_failing_slice(rng, lead, index, threads):
    F, G, p, q = _failing_batch(rng)
    G = G.reshape(lead + G.shape[1:])
    with pytest.raises(quorvel.ZeroLeadingMinorError, match=rf"in slice \({index[0]},") as info:
        quorvel.ldl_gs(F, G, p, q, threads=threads)
    e = info.value
    assert e.slice == index and e.step == 1
    L, d = quorvel.ldl_gs(F, G[index], p, q, m=1)
    np.testing.assert_array_equal(e.L, L)
    np.testing.assert_array_equal(e.d, d)


# Workers take several neighbouring slices at once when a batch has many per thread (here 400 on
# 2 or 5 threads: claims of 25 or 10): a failure in the middle of one claim, a later one in
# another, and a slice that fails in a claim taken before the first failing slice's.
@pytest.mark.parametrize("threads", [2, 5])
@pytest.mark.parametrize("call", [
    pytest.param(lambda F, G, p, q, **kw: quorvel.ldl_gs(F, G, p, q, **kw), id="ldl_gs"),
    pytest.param(lambda F, G, p, q, **kw: quorvel.slogdet(F, G, p, q, method="schur", **kw),
                 id="slogdet"),
])
def test_claims_of_several_slices_keep_the_first_failure_and_the_bits(rng, call, threads):
    bad = (37, 211, 388)
    F, G, p, q = _failing_batch(rng, slices=400, bad=bad[:2])
    G[bad[2]] = G[bad[0]]
    *results, info = call(F, G, p, q, errors="nan", threads=threads)
    expected = np.full(400, 8)
    expected[[bad[0], bad[2]]], expected[bad[1]] = 1, 0
    np.testing.assert_array_equal(info, expected)
    for k in range(400):
        if info[k] == 8:
            single = call(F, G[k], p, q)
            for r, s in zip(results, single):
                np.testing.assert_array_equal(r[k], s)
    with pytest.raises(quorvel.ZeroLeadingMinorError, match=r"in slice \(37,\)"):
        call(F, G, p, q, threads=threads)


def test_toeplitz_generator_batch_is_the_stack_of_single_generators(rng):
    c = rng.standard_normal((2, 3, 6)) + 1j * rng.standard_normal((2, 3, 6))
    c[..., 0] = [[3.0, -2.0, 0.0], [1e-30, 4.0, -1e30]]
    F, G, p, q = quorvel.toeplitz_generator(c)
    assert G.shape == (2, 3, 6, 2)
    for k in np.ndindex(2, 3):
        F1, G1, _, _ = quorvel.toeplitz_generator(c[k])
        np.testing.assert_array_equal(G[k], G1)
        assert G[k].flags.f_contiguous


def test_growth_warning_in_a_batch_names_the_worst_slice():
    c = np.array([[2.0, 0.5, 0.1, 0.0], [1.0, 1.0 - 1e-15, 0.5, 0.2], [1.0, 1.0 - 1e-12, 0.5, 0.2]])
    with pytest.warns(quorvel.AccuracyWarning, match=r"in 2 of 3 slices \(the worst: slice \(1,\)\)"):
        quorvel.ldl_gs(*quorvel.toeplitz_generator(c))


# ---------------------------------------------------------------------------------------------
# The thread setting
# ---------------------------------------------------------------------------------------------

@pytest.fixture
def default_threads():
    previous = quorvel.set_threads(0)
    yield
    quorvel.set_threads(previous)


def test_set_threads_and_the_context_manager(default_threads):
    everything = quorvel.get_threads()
    assert everything >= 1
    assert quorvel.set_threads(3) == 0 and quorvel.get_threads() == 3
    with quorvel.threadpool_limits(1):
        assert quorvel.get_threads() == 1
    assert quorvel.get_threads() == 3
    with pytest.raises(RuntimeError):
        with quorvel.threadpool_limits(2):
            raise RuntimeError
    assert quorvel.get_threads() == 3
    with quorvel.threadpool_limits(None):
        assert quorvel.get_threads() == 3
    quorvel.set_threads(0)
    assert quorvel.get_threads() == everything


def test_a_single_call_leaves_the_team_to_the_engine_unless_a_count_is_set(default_threads, monkeypatch):
    # the engine's own choice (0) takes the team that pays; a count set or asked for is passed on
    from quorvel import _ldl
    seen = []
    real = _ldl._engine.ldl_gs_batch

    def spy(*args, **kwargs):
        seen.append(args[8:10])  # (slices at once, the engine's threads for one slice)
        return real(*args, **kwargs)

    monkeypatch.setattr(_ldl._engine, "ldl_gs_batch", spy)
    F, G = quorvel.shift(4), np.array([[2.0, 0.0], [1.0, 1.0], [0.5, 0.5], [0.25, 0.25]])
    quorvel.ldl_gs(F, G, 1, 1)
    with quorvel.threadpool_limits(3):
        quorvel.ldl_gs(F, G, 1, 1)
    quorvel.ldl_gs(F, G, 1, 1, threads=2)
    assert seen == [(quorvel.get_threads(), 0), (3, 3), (2, 2)]


@pytest.mark.parametrize("value,error,message", [
    (-1, ValueError, "threads must be at least 0, got -1"),
    (True, TypeError, "threads must be an integer, got bool"),
    (2.5, TypeError, "threads must be an integer, got float"),
    (2**32, ValueError, r"threads must be a whole number from 0 to 4294967295 \(2\*\*32 - 1\), got 4294967296"),
    (2**40, ValueError, "threads must be a whole number from 0 to 4294967295"),
])
def test_bad_thread_counts(default_threads, value, error, message):
    F, G = quorvel.shift(2), np.ones((2, 1))
    with pytest.raises(error, match=message):
        quorvel.set_threads(value)
    # a refused setting leaves the one before in place, and later calls work
    assert quorvel.set_threads(0) == 0
    for call in (lambda: quorvel.ldl_gs(F, G, 1, 0, threads=value),
                 lambda: quorvel.slogdet(F, G, 1, 0, threads=value),
                 lambda: quorvel.threadpool_limits(value).__enter__()):
        with pytest.raises(error, match=message):
            call()
    assert quorvel.get_threads() >= 1
    quorvel.ldl_gs(F, G, 1, 0)


def test_the_largest_thread_count_runs(default_threads):
    F, G = quorvel.shift(3), np.array([[2.0, 0.0], [1.0, 1.0], [0.5, 0.5]])
    reference = quorvel.ldl_gs(F, G, 1, 1, threads=1)
    for results in (quorvel.ldl_gs(F, G, 1, 1, threads=2**32 - 1),
                    quorvel.ldl_gs(F, np.stack([G, G]), 1, 1, threads=2**32 - 1)):
        np.testing.assert_array_equal(results[0].reshape(-1, 3, 3)[0], reference[0])


def test_bad_errors_policy():
    with pytest.raises(ValueError, match="errors must be 'raise' or 'nan', got 'ignore'"):
        quorvel.ldl_gs(quorvel.shift(2), np.ones((2, 1)), 1, 0, errors="ignore")


def test_the_setting_and_the_keyword_give_the_same_bits(rng, default_threads):
    n = 64
    F = random_lower(rng, n, 0.1)
    G = rng.standard_normal((40, n, 2)) * [1.0, 0.1]
    reference = quorvel.ldl_gs(F, G, 1, 1, threads=1)
    with quorvel.threadpool_limits(7):
        L, d = quorvel.ldl_gs(F, G, 1, 1)
    np.testing.assert_array_equal(L, reference[0])
    np.testing.assert_array_equal(d, reference[1])


@pytest.mark.parametrize("errors", ["raise", "nan"])
@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf, complex(0, np.inf)])
def test_non_finite_generator_is_an_argument_error_naming_the_slice(errors, bad):
    G = np.ones((4, 3, 5, 2), dtype=type(bad) if isinstance(bad, complex) else float)
    G[..., 0] = 2.0
    G[2, 1, 3, 1] = bad
    with pytest.raises(ValueError, match=r"G holds NaN or infinity in slice \(2, 1\)"):
        quorvel.ldl_gs(quorvel.shift(5), G, 1, 1, errors=errors, threads=2)
    with pytest.raises(ValueError, match=r"G holds NaN or infinity \(check_finite=False"):
        quorvel.ldl_gs(quorvel.shift(5), G[2, 1], 1, 1)


# An array rebuilt by pickle (as a batch arriving from another process is) carries a dtype equal
# to float64 or complex128 but not the same object, which the extension once refused as "the
# wrong dtype".
@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_an_unpickled_batch_is_taken_like_any_other(rng, complex_):
    import pickle

    F = quorvel.shift(8)
    G = _batch(rng, (3,), 8, 2, complex_) + np.array([4.0, 0.0])  # positive definite
    B = _batch(rng, (3,), 8, 1, complex_)
    G_copy, B_copy = pickle.loads(pickle.dumps((G, B)))
    for got, expected in [(quorvel.ldl_gs(F, G_copy, 2, 0), quorvel.ldl_gs(F, G, 2, 0)),
                          ((quorvel.whiten(F, G_copy, 2, 0, B_copy),), (quorvel.whiten(F, G, 2, 0, B),)),
                          (quorvel.slogdet(F, G_copy, 2, 0), quorvel.slogdet(F, G, 2, 0))]:
        for a, b in zip(got, expected):
            np.testing.assert_array_equal(a, b)
