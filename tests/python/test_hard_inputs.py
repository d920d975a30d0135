"""Inputs that once gave a wrong answer reported as success: a non-triangular F, overflow inside a
step, Toeplitz data far from unit scale, leading minors close to singular; and long calls that
would not stop on Ctrl-C."""

import _thread
import gc
import os
import threading
import time
import warnings

import pickle

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse as sp

import quorvel
from conftest import EPS, random_lower, scaled_residual


def test_stored_zeros_above_the_diagonal_are_dropped_not_refused(rng):
    # an explicit zero on or above the diagonal adds nothing to F's products; it is no reason
    # to refuse F, and the factor is the one without it, bit for bit
    n = 12
    F = random_lower(rng, n, 0.3)
    G = rng.standard_normal((n, 3))
    with_zeros = sp.coo_array(F)
    rows = np.r_[with_zeros.row, 0, 4, 7]
    cols = np.r_[with_zeros.col, 0, 9, 7]
    with_zeros = sp.coo_array((np.r_[with_zeros.data, 0.0, 0.0, -0.0], (rows, cols)), shape=(n, n))
    L, d = quorvel.ldl_gs(with_zeros, G, 2, 1)
    L_ref, d_ref = quorvel.ldl_gs(sp.coo_array(F), G, 2, 1)  # the same conversion, the same order
    np.testing.assert_array_equal(L, L_ref)
    np.testing.assert_array_equal(d, d_ref)


NON_FINITE = [
    # (id, F, G, p, q, m, step): the step at which inf or NaN first shows
    # overflow inside step 3 from finite data: the factor's last column would be NaN
    ("overflow inside a step", quorvel.shift(4),
     np.array([[2, 1], [.5, .5], [.25, .25], [1e200, .125]]), 2, 0, None, 3),
    ("complex overflow inside a step", quorvel.shift(4),
     np.array([[2, 1], [.5, .5], [.25, .25], [1e200j, .125]]), 2, 0, None, 3),
    # the J-norm of row 0 is inf − inf: NaN, which is no zero leading minor
    ("J-norm inf minus inf", quorvel.shift(3), np.array([[1e200, 1e200], [1, 0], [0, 0]]), 1, 1,
     None, 0),
    ("NaN in row 0", quorvel.shift(3), np.array([[np.nan, 1], [1, 1], [1, 1]]), 1, 1, None, 0),
    # an infinity in a later row is carried into column 0 of L
    ("inf in a later row", quorvel.shift(3), np.array([[2, 1], [np.inf, 0], [.5, .25]]), 1, 1, 1, 0),
]


@pytest.mark.parametrize("name,F,G,p,q,m,step", NON_FINITE, ids=[c[0] for c in NON_FINITE])
def test_inf_or_nan_in_the_factor_is_an_error_naming_the_step(name, F, G, p, q, m, step):
    with pytest.raises(quorvel.NonFiniteFactorError, match=f"overflow or NaN at step {step}") as info:
        quorvel.ldl_gs(F, G, p, q, m, check_finite=False)
    e = info.value
    assert isinstance(e, np.linalg.LinAlgError) and not isinstance(e, quorvel.ZeroLeadingMinorError)
    assert e.step == step and e.L.shape == (F.shape[0], step) and np.isfinite(e.L).all()
    if step:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", quorvel.AccuracyWarning)  # |L|² overflows: γ = inf
            L, d = quorvel.ldl_gs(F, G, p, q, m=step)
        np.testing.assert_array_equal(e.L, L)
        np.testing.assert_array_equal(e.d, d)


def _growth(L, d):
    return np.max(np.sum(np.abs(L) ** 2, axis=1)) / np.max(np.abs(np.sum(d * np.abs(L) ** 2, axis=1)))


def test_near_singular_leading_minor_warns_with_the_growth():
    # condition number 66, but the leading 2×2 minor is 2e-15 from singular: without pivoting
    # the factor is wrong by 1e-2, and the growth γ ~ 1e14 says so
    c = [1.0, 1.0 - 1e-15, 0.5, 0.2]
    assert np.linalg.cond(scipy.linalg.toeplitz(c)) < 100
    with pytest.warns(quorvel.AccuracyWarning, match="n·ε·γ") as record:
        L, d, growth = quorvel.ldl_gs(*quorvel.toeplitz_generator(c), return_growth=True)
    warning = record[0].message
    assert record[0].filename == __file__  # points at the caller's line
    assert isinstance(warning, scipy.linalg.LinAlgWarning)
    copy = pickle.loads(pickle.dumps(warning))  # as a cluster's worker sends it to the client
    assert (str(copy), copy.growth, copy.bound) == (str(warning), warning.growth, warning.bound)
    assert warning.growth == growth and warning.bound == 4 * EPS * growth > 1e-8
    assert growth == pytest.approx(_growth(L, d), rel=1e-12)


def test_definite_matrix_has_growth_one_and_no_warning(recwarn):
    c = 0.5 ** np.arange(40)
    c[0] = 3.0  # diagonally dominant: positive definite
    L, d, growth = quorvel.ldl_gs(*quorvel.toeplitz_generator(c), return_growth=True)
    assert np.all(d == 1) and growth == pytest.approx(1.0, rel=1e-12)
    assert not [w for w in recwarn if issubclass(w.category, scipy.linalg.LinAlgWarning)]


def _growth_in_step_order(L, d):
    # γ from the row sums P and N of |L|² over the positive and the negative steps, each one
    # running sum per row in step order, as the engine adds them up
    n, m = L.shape
    P, N = [0.0] * n, [0.0] * n
    for j in range(m):
        for i in range(n):
            x = complex(L[i, j])
            a2 = x.real * x.real + x.imag * x.imag
            if d[j] > 0:
                P[i] = P[i] + a2
            else:
                N[i] = N[i] + a2
    top = max(p + q for p, q in zip(P, N))
    return top / max(abs(p - q) for p, q in zip(P, N)) if top < np.inf else np.inf


@pytest.mark.parametrize("c,scale,one_sign", [
    ([4.0, 1.0, 0.5, 0.25, 0.125], 1.0, True),
    ([-4.0, -1.0, -0.5, -0.25, -0.125], 1.0, True),
    ([4.0, 1 + 0.5j, 0.25j, 0.125], 1.0, True),
    ([4.0, 1.0, 0.5, 0.25, 0.125], 1e307, True),  # squares of L near the largest double
    ([1.0, 2.0, 0.5, -1.0], 1.0, False),
    ([1.0, 1 + 1j, 0.5j], 1.0, False),
    ([1.0, 2.0, 0.5, -1.0], 1e307, False),  # |L|² overflows: γ = inf
], ids=["definite", "negative", "complex", "definite-huge", "indefinite", "complex-indefinite",
        "indefinite-huge"])
def test_growth_is_one_for_one_sign_and_from_the_row_sums_otherwise(c, scale, one_sign):
    # a d of one sign has γ = 1 exactly (from the engine's peak of L, or near overflow from the
    # sums made from L); a d of both signs has the γ of the row sums in step order, bit for bit
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quorvel.AccuracyWarning)
        L, d, growth = quorvel.ldl_gs(*quorvel.toeplitz_generator(np.array(c) * scale),
                                      return_growth=True)
    assert (len(set(d)) == 1) == one_sign
    assert growth == _growth_in_step_order(L, d)
    if one_sign:
        assert growth == 1.0


@pytest.mark.parametrize("exponent", [-300, -200, -100, -20, -16, -12, 0, 12, 16, 20, 100, 200, 300])
@pytest.mark.parametrize("c", [[2.0, 1.0, 0.5, 0.25, 0.1], [-3.0, 1.0, 0.5], [1.0, 2.0, 0.5, -1.0],
                               [2.0, 1 + 0.5j, 0.25j]], ids=["definite", "negative", "indefinite",
                                                             "complex"])
def test_toeplitz_generator_is_accurate_at_every_scale(c, exponent):
    # the generator ((c0 ± 1)/2, c1, ...) lost eps/|c0| and failed outright at 1e16 and 1e-20;
    # the scale-free one keeps the residual at the rounding level from 1e-300 to 1e300
    c = np.array(c) * 10.0 ** exponent
    F, G, p, q = quorvel.toeplitz_generator(c)
    assert abs(G[0, 0] ** 2 - G[0, 1] ** 2 - c[0].real) <= 4 * EPS * abs(c[0])
    L, d = quorvel.ldl_gs(F, G, p, q)
    T = scipy.linalg.toeplitz(c)
    assert scaled_residual(L, d, T) < 30


def test_toeplitz_generator_with_zero_diagonal_keeps_a_zero_first_J_norm():
    F, G, p, q = quorvel.toeplitz_generator([0.0, 1.0, 0.5])
    assert G[0, 0] ** 2 - G[0, 1] ** 2 == 0.0
    with pytest.raises(quorvel.ZeroLeadingMinorError) as info:
        quorvel.ldl_gs(F, G, p, q)
    assert info.value.step == 0


# (name, width of G, the long call): each slice runs for a fraction of a second
_LONG_CALLS = [
    ("ldl_gs", 64, lambda F, G, p, q: quorvel.ldl_gs(F, G, p, q, m=64, threads=1)),
    ("slogdet", 16, lambda F, G, p, q: quorvel.slogdet(F, G, p, q, threads=1)),
]


@pytest.mark.parametrize("name,w,call", _LONG_CALLS, ids=[c[0] for c in _LONG_CALLS])
@pytest.mark.skipif(float(os.environ.get("QUORVEL_TEST_SLOWDOWN", "1")) > 1,
                    reason="under valgrind the timer's interrupt is not delivered reliably while "
                    "the batch runs (one loaded run saw the call end without it); the release and "
                    "sanitizer builds run this test")
def test_ctrl_c_interrupts_a_long_call_at_once(name, w, call):
    # tens of seconds of work on one thread if it ran to the end; the interrupt comes after 0.3 s
    rng = np.random.default_rng(5)
    n = 1500
    F = sp.csr_array(np.diag(np.full(n - 1, 0.5), -1))
    G = np.broadcast_to(rng.standard_normal((n, w)), (400, n, w))
    gc.collect()
    before = quorvel._engine.live_jobs()  # results of earlier tests that are still referenced
    timer = threading.Timer(0.3, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call(F, G, w // 2, w // 2)
    finally:
        timer.cancel()
    # the bound allows for a slower interpreter (valgrind sets QUORVEL_TEST_SLOWDOWN)
    assert time.monotonic() - start < 10 * float(os.environ.get("QUORVEL_TEST_SLOWDOWN", "1"))
    # the package works on afterwards, while the interrupted slice may still finish behind it
    L, d = quorvel.ldl_gs(*quorvel.toeplitz_generator([2.0, 1.0]))
    assert np.all(d == 1)
    del L, d
    # and the interrupted call's memory goes once the engine call under way has returned
    deadline = time.monotonic() + 10
    while quorvel._engine.live_jobs() > before and time.monotonic() < deadline:
        time.sleep(0.01)
    assert quorvel._engine.live_jobs() <= before
