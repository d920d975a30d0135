"""toeplitz_solve and the methods of slogdet, inertia and factor().solve: against SciPy and a
dense solve, batches and k right-hand sides, the general Toeplitz system, refusals."""

import warnings

import numpy as np
import pytest
import scipy.linalg

import quorvel

from conftest import displaced

RNG = np.random.default_rng(2027)


def _column(kind, n):
    """A first column: SPD (decaying), indefinite (c0 small), each real or complex."""
    k = np.arange(n)
    if kind == "spd":
        return np.where(k == 0, 2.0, 0.6 ** k)
    if kind == "indefinite":
        return np.where(k == 0, 0.4, np.cos(1.3 * k) / (1.0 + k))
    if kind == "complex_spd":
        return np.where(k == 0, 2.0, 0.6 ** k * np.exp(0.7j * k))
    return np.where(k == 0, -0.3 + 0j, np.exp(1.1j * k) / (1.0 + k))


KINDS = ["spd", "indefinite", "complex_spd", "complex_indefinite"]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("k", [None, 1, 3])
def test_toeplitz_solve_against_scipy(kind, k):
    n = 40
    c = _column(kind, n)
    shape = (n,) if k is None else (n, k)
    b = RNG.standard_normal(shape) + (1j * RNG.standard_normal(shape) if "complex" in kind else 0)
    x = quorvel.toeplitz_solve(c, b)
    assert x.shape == scipy.linalg.solve_toeplitz(c, b).shape
    T = scipy.linalg.toeplitz(c, np.conj(c))
    ref = np.linalg.solve(T, b)
    np.testing.assert_allclose(x, ref, rtol=0, atol=1e-14 * np.linalg.cond(T) * np.abs(ref).max())
    # "schur" alone gives the same bits as "auto" where the recursion is trusted
    np.testing.assert_array_equal(quorvel.toeplitz_solve(c, b, method="schur"), x)


@pytest.mark.parametrize("kind", KINDS)
def test_agrees_with_the_stored_factor(kind):
    n = 30
    c = _column(kind, n)
    b = RNG.standard_normal((n, 2))
    f = quorvel.factor(*quorvel.toeplitz_generator(c))
    np.testing.assert_allclose(quorvel.toeplitz_solve(c, b), f.solve(b), rtol=0,
                               atol=1e-12 * np.abs(f.solve(b)).max())
    np.testing.assert_allclose(f.solve(b, method="auto"), f.solve(b), rtol=0,
                               atol=1e-12 * np.abs(f.solve(b)).max())


def test_batches_of_columns_and_of_vectors():
    n = 25
    cs = np.stack([_column("spd", n), _column("indefinite", n)])
    b = RNG.standard_normal(n)
    x = quorvel.toeplitz_solve(cs, b)
    assert x.shape == (2, n)
    for s in range(2):
        np.testing.assert_allclose(x[s], scipy.linalg.solve_toeplitz(cs[s], b), atol=1e-11)
    # vectors under one c: columns of one pass, each as its own call
    bs = RNG.standard_normal((4, n))
    xs = quorvel.toeplitz_solve(cs[0], bs)
    assert xs.shape == (4, n)
    for s in range(4):
        np.testing.assert_allclose(xs[s], quorvel.toeplitz_solve(cs[0], bs[s]), atol=1e-14)
    # k columns per slice of a batch
    B = RNG.standard_normal((2, n, 3))
    X = quorvel.toeplitz_solve(cs, B)
    for s in range(2):
        np.testing.assert_allclose(X[s], scipy.linalg.solve_toeplitz(cs[s], B[s]), atol=1e-11)


def test_slogdet_and_inertia_by_method():
    n = 30
    for kind in KINDS:
        c = _column(kind, n)
        T = scipy.linalg.toeplitz(c, np.conj(c))
        sign, logdet = np.linalg.slogdet(T)
        s1, l1 = quorvel.toeplitz_slogdet(c, method="auto")
        assert s1 == pytest.approx(sign.real)
        assert l1 == pytest.approx(logdet, abs=1e-10)
        # no right-hand sides: the one-pass recursion's own bits
        assert (s1, l1) == quorvel.toeplitz_slogdet(c)
        F, G, p, q = quorvel.toeplitz_generator(c)
        assert quorvel.slogdet(F, G, p, q, method="auto") == quorvel.slogdet(F, G, p, q)
        assert quorvel.inertia(F, G, p, q, method="auto") == quorvel.inertia(F, G, p, q)
        w = np.linalg.eigvalsh(T)
        assert quorvel.inertia(F, G, p, q, method="auto") == (int((w > 0).sum()), int((w < 0).sum()))


def test_block_toeplitz_factor_solve_by_method():
    K, N = 2, 6
    T = 0.2 * RNG.standard_normal((K, K * N))
    T[:, :K] = [[2.0, 0.3], [0.3, -1.5]]
    F, G, p, q = quorvel.block_toeplitz_generator(T)
    R = displaced(F, G, p, q)
    b = RNG.standard_normal(K * N)
    f = quorvel.factor(F, G, p, q)
    np.testing.assert_allclose(f.solve(b, method="auto"), np.linalg.solve(R, b), atol=1e-10)


def test_general_toeplitz_with_a_first_row():
    n = 12
    c, r = RNG.standard_normal(n) + 3.0 * (np.arange(n) == 0), RNG.standard_normal(n)
    b = RNG.standard_normal(n)
    with pytest.raises(ValueError, match="Hermitian"):
        quorvel.toeplitz_solve(c, b, r, method="schur")
    for kind in (np.float64, np.complex128):
        cc, rr = c.astype(kind), r.astype(kind)
        if kind == np.complex128:
            cc, rr = cc + 0.5j * RNG.standard_normal(n), rr + 0.5j * RNG.standard_normal(n)
        x = quorvel.toeplitz_solve(cc, b, rr)
        np.testing.assert_allclose(x, scipy.linalg.solve_toeplitz((cc, rr), b), atol=1e-10)
        sign, logdet = quorvel.toeplitz_slogdet(cc, rr, method="auto")
        ref = np.linalg.slogdet(scipy.linalg.toeplitz(cc, rr))
        assert logdet == pytest.approx(ref[1], abs=1e-10)
        assert sign == pytest.approx(ref[0], abs=1e-10)
    # a batch of first columns with one first row
    cs = np.stack([c, 2.0 * c])
    xs = quorvel.toeplitz_solve(cs, b, r)
    for s in range(2):
        np.testing.assert_allclose(xs[s], scipy.linalg.solve_toeplitz((cs[s], r), b), atol=1e-10)


def test_breakdown_and_refusals():
    c = np.array([0.0, 1.0, 0.5, 0.1])
    b = np.ones(4)
    with pytest.raises(quorvel.ZeroLeadingMinorError):
        quorvel.toeplitz_solve(c, b, method="schur")
    # auto: the pivoted path where the recursion breaks down (Levinson cannot pass it either)
    with pytest.raises(np.linalg.LinAlgError):
        scipy.linalg.solve_toeplitz(c, b)
    x = quorvel.toeplitz_solve(c, b)
    np.testing.assert_allclose(x, np.linalg.solve(scipy.linalg.toeplitz(c), b), atol=1e-12)
    with pytest.raises(ValueError, match="method"):
        quorvel.toeplitz_solve(c, b, method="levinson")
    with pytest.raises(ValueError, match="NaN"):
        quorvel.toeplitz_solve([2.0, 0.5, 0.1, 0.0], [1.0, np.nan, 0.0, 0.0])


def test_a_nearly_singular_matrix_warns():
    n, delta = 200, 1e-14
    c = np.full(n, 1.0 - delta)
    c[0] = 1.0
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        quorvel.toeplitz_slogdet(c, method="auto")
    assert any(issubclass(w.category, quorvel.AccuracyWarning) for w in caught)
