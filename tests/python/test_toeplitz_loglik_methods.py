"""toeplitz_loglik's methods: the superfast steps above the crossover (and where forced) against
the recursion and the dense formula, their trust's warnings, and the gradient by the same route."""

import warnings

import numpy as np
import pytest
import scipy.linalg as sl

import quorvel


def column(kind, n, complex_):
    """KMS 0.9 or Matern 3/2 (c_k = (1 + √3 k/10) e^(−√3 k/10), 0.01 on c_0), a phase if complex."""
    k = np.arange(n)
    if kind == "kms":
        c = 0.9 ** k
    else:
        t = np.sqrt(3.0) * k / 10.0
        c = (1.0 + t) * np.exp(-t)
        c[0] += 0.01
    return c * np.exp(0.3j * k) if complex_ else c


def series(rng, shape, complex_):
    y = rng.standard_normal(shape)
    return y + 1j * rng.standard_normal(shape) if complex_ else y


def dense(c, y):
    R = sl.toeplitz(c, np.conj(c))
    n, cx = len(c), np.iscomplexobj(c)
    quad = np.real(np.vdot(y, np.linalg.solve(R, y)))
    ld = np.linalg.slogdet(R)[1]
    return -(quad + ld + n * np.log(np.pi)) if cx else -0.5 * (quad + ld + n * np.log(2 * np.pi))


# rounding of both routes is about n·ε on these well-conditioned R (seen: 1e-14 or less)
@pytest.mark.parametrize("n,complex_,kind", [(4096, False, "kms"), (4096, True, "kms"),
                                             (5001, False, "matern"), (4500, True, "matern")])
def test_auto_above_the_crossover_agrees_with_the_recursion(rng, n, complex_, kind):
    c, Y = column(kind, n, complex_), series(rng, (2, n), complex_)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = quorvel.toeplitz_loglik(c, Y)
        fast = quorvel.toeplitz_loglik(c, Y, method="superfast")
    want = quorvel.toeplitz_loglik(c, Y, method="schur")
    assert np.array_equal(got, fast)
    np.testing.assert_allclose(got, want, rtol=1e-11)
    l, dc, dy = quorvel.toeplitz_loglik(c, Y[0], grad=True)
    np.testing.assert_allclose(l, got[0], rtol=1e-11)


@pytest.mark.parametrize("complex_", [False, True])
def test_superfast_forced_below_the_crossover_matches_the_dense_formula(rng, complex_):
    n = 300
    c, y = column("matern", n, complex_), series(rng, n, complex_)
    l, growth = quorvel.toeplitz_loglik(c, y, method="superfast", return_growth=True)
    np.testing.assert_allclose(l, dense(c, y), rtol=1e-11)
    assert growth >= 1.0
    # the gradient by the superfast steps is the Levinson route's to rounding
    g_fast = quorvel.toeplitz_loglik(c, y, grad=True, method="superfast")
    g_lev = quorvel.toeplitz_loglik(c, y, grad=True)
    for a, b in zip(g_fast, g_lev):
        np.testing.assert_allclose(a, b, rtol=1e-10, atol=1e-10 * np.max(np.abs(b)))


def test_a_flagged_superfast_answer_warns_and_auto_leaves_the_steps():
    n = 600
    c = (1 - 1e-9) ** np.arange(n)
    with pytest.warns(quorvel.AccuracyWarning, match=r"toeplitz_loglik \(superfast path\)"):
        quorvel.toeplitz_loglik(c, np.ones(n), method="superfast")
    c = (1 - 1e-9) ** np.arange(4096)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        quorvel.toeplitz_loglik(c, np.ones(4096))
    assert not any("superfast" in str(w.message) for w in seen)


def test_batches_and_refusals(rng):
    n = 4096
    c = np.stack([column("kms", n, False), column("matern", n, False)])
    Y = series(rng, (2, n), False)
    got = quorvel.toeplitz_loglik(c, Y)
    assert got.shape == (2,)
    for s in range(2):
        assert got[s] == quorvel.toeplitz_loglik(c[s], Y[s])
    with pytest.raises(ValueError, match="'auto', 'schur' or 'superfast'"):
        quorvel.toeplitz_loglik(c[0], Y[0], method="pivoted")
    with pytest.raises(ValueError):
        quorvel.toeplitz_loglik(c[0], Y[0], method="nope")
    indefinite = np.zeros(n)
    indefinite[:3] = [1.0, 0.9, -0.9]
    with pytest.raises(np.linalg.LinAlgError):
        quorvel.toeplitz_loglik(indefinite, Y[0])


@pytest.mark.parametrize("complex_", [False, True])
@pytest.mark.parametrize("shape", ["vector", "columns", "rows"])
def test_gaussian_loglik_by_the_superfast_path_is_the_one_pass_value(rng, complex_, shape):
    n = 4096 if shape == "vector" else 600
    F, G, p, q = quorvel.toeplitz_generator(column("matern", n, complex_))
    y = series(rng, {"vector": (n,), "columns": (n, 3), "rows": (2, n)}[shape], complex_)
    want = quorvel.gaussian_loglik(F, G, p, q, y)
    got = quorvel.gaussian_loglik(F, G, p, q, y, method="superfast")
    assert np.shape(got) == np.shape(want) and type(got) is type(want)
    np.testing.assert_allclose(got, want, rtol=1e-11)
    if shape == "vector":  # auto takes the superfast path at this n
        assert quorvel.gaussian_loglik(F, G, p, q, y, method="auto") == got


def test_gaussian_loglik_methods_refuse_what_they_cannot_take(rng):
    F, G, p, q = quorvel.toeplitz_generator(column("kms", 50, False))
    y = series(rng, 50, False)
    with pytest.raises(ValueError, match="shift by one"):
        quorvel.gaussian_loglik(F, np.hstack([G, G]), 2, 2, y, method="superfast")
    with pytest.raises(ValueError, match="'schur' only"):
        quorvel.gaussian_loglik(F, G, p, q, y, method="superfast", errors="nan")
    with pytest.raises(ValueError):
        quorvel.gaussian_loglik(F, G, p, q, y, method="pivoted")
    indefinite = np.zeros(50)
    indefinite[:3] = [1.0, 0.9, -0.9]
    with pytest.raises(np.linalg.LinAlgError):
        quorvel.gaussian_loglik(*quorvel.toeplitz_generator(indefinite), y, method="superfast")
    # another F under auto: the one pass
    assert quorvel.gaussian_loglik(F, G, p, q, y, method="auto") == quorvel.gaussian_loglik(F, G, p, q, y)
