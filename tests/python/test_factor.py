"""quorvel.factor and its Factorization against dense NumPy/SciPy references and SciPy's own factors."""

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse.linalg

import quorvel
from structured import CASES, IDS, build, generator_of, solve_residual


def _rhs(rng, n, k, complex_):
    shape = (n,) if k is None else (n, k)
    B = rng.standard_normal(shape)
    return B + 1j * rng.standard_normal(shape) if complex_ else B


@pytest.mark.parametrize("name,make,definite", CASES, ids=IDS)
def test_slogdet_and_inertia_match_the_dense_matrix(rng, name, make, definite):
    F, G, p, q, R = build(rng, make)
    f = quorvel.factor(F, G, p, q)
    sign, logdet = f.slogdet()
    ref_sign, ref_logdet = np.linalg.slogdet(R)
    assert sign == pytest.approx(ref_sign, abs=1e-12)  # NumPy's sign of a complex R is complex
    assert logdet == pytest.approx(ref_logdet, rel=1e-12, abs=1e-11)
    w = np.linalg.eigvalsh(R)
    assert f.inertia == (int(np.sum(w > 0)), int(np.sum(w < 0)))
    assert (f.inertia[1] == 0) == definite


@pytest.mark.parametrize("name,make,definite", CASES, ids=IDS)
def test_m_steps_describe_the_leading_block(rng, name, make, definite):
    F, G, p, q, R = build(rng, make)
    m = R.shape[0] // 2 + 1
    f = quorvel.factor(F, G, p, q, m)
    lead = R[:m, :m]
    assert (f.n, f.m) == (R.shape[0], m)
    sign, logdet = f.slogdet()
    assert (sign, logdet) == pytest.approx(np.linalg.slogdet(lead), rel=1e-12, abs=1e-11)
    w = np.linalg.eigvalsh(lead)
    assert f.inertia == (int(np.sum(w > 0)), int(np.sum(w < 0)))


@pytest.mark.parametrize("k", [None, 1, 7], ids=["b of shape (n,)", "k=1", "k=7"])
@pytest.mark.parametrize("name,make,definite", CASES, ids=IDS)
def test_solve_has_a_small_scaled_residual(rng, name, make, definite, k):
    F, G, p, q, R = build(rng, make)
    b = _rhs(rng, R.shape[0], k, np.iscomplexobj(R))
    x = quorvel.factor(F, G, p, q).solve(b)
    assert x.shape == b.shape
    assert solve_residual(R, x, b) < 30


def test_real_factor_solves_a_complex_right_hand_side(rng):
    F, G, p, q, R = build(rng, CASES[1][1])
    b = _rhs(rng, R.shape[0], 3, True)
    x = quorvel.factor(F, G, p, q).solve(b)
    assert x.dtype == np.complex128 and solve_residual(R, x, b) < 30


def test_indefinite_solve_keeps_the_signs_between_the_two_triangular_solves(rng):
    """The fault this guards against: a Cholesky solve with an indefinite L (scipy's cho_solve)
    solves with L·Lᴴ instead of L·diag(d)·Lᴴ and returns a wrong x without a word."""
    c = np.array([1.0, 2.0, 0.5, -0.3, 0.1])
    F, G, p, q = quorvel.toeplitz_generator(c)
    R = scipy.linalg.toeplitz(c)
    f = quorvel.factor(F, G, p, q)
    assert f.inertia[1] > 0
    b = rng.standard_normal(5)
    assert solve_residual(R, f.solve(b), b) < 30
    wrong = scipy.linalg.cho_solve((f.L, True), b)
    assert np.linalg.norm(R @ wrong - b) > 1e-3


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_cholesky_is_scipys_factor(rng, complex_):
    F, G, p, q, R = build(rng, CASES[2 if complex_ else 0][1])
    C = quorvel.factor(F, G, p, q).cholesky()
    ref = scipy.linalg.cholesky(R, lower=True)
    assert np.all(np.diagonal(C).imag == 0) and np.all(np.diagonal(C).real > 0)
    np.testing.assert_allclose(C, ref, rtol=0, atol=100 * R.shape[0] * np.finfo(float).eps)


def test_cholesky_of_m_steps_is_the_first_columns(rng):
    F, G, p, q, R = build(rng, CASES[4][1])
    C = quorvel.factor(F, G, p, q, 10).cholesky()
    np.testing.assert_allclose(C, scipy.linalg.cholesky(R, lower=True)[:, :10], rtol=0, atol=1e-12)


@pytest.mark.parametrize("name", ["toeplitz real indefinite", "F = 0 real indefinite",
                                  "toeplitz complex indefinite"])
def test_cholesky_of_an_indefinite_matrix_raises(rng, name):
    F, G, p, q, _ = build(rng, dict((c[0], c[1]) for c in CASES)[name])
    with pytest.raises(np.linalg.LinAlgError, match="not positive definite"):
        quorvel.factor(F, G, p, q).cholesky()


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_ldl_is_scipys_factor_where_scipy_keeps_the_rows_in_place(rng, complex_):
    F, G, p, q, R = build(rng, CASES[8 if complex_ else 7][1])
    lu, D, perm = quorvel.factor(F, G, p, q).ldl()
    R = (R + R.conj().T) / 2
    R[np.diag_indices_from(R)] = R.diagonal().real  # SciPy warns of rounding in the imaginary parts
    ref_lu, ref_D, ref_perm = scipy.linalg.ldl(R, lower=True, hermitian=True)
    assert np.array_equal(ref_perm, np.arange(R.shape[0])), "fixture meant to need no pivoting"
    assert np.array_equal(perm, ref_perm)
    assert np.all(np.diagonal(lu) == 1.0)
    tol = 100 * R.shape[0] * np.finfo(float).eps
    np.testing.assert_allclose(lu, ref_lu, rtol=0, atol=tol)
    np.testing.assert_allclose(D, ref_D, rtol=0, atol=tol * np.abs(ref_D).max())


@pytest.mark.parametrize("name,make,definite", CASES[:4], ids=IDS[:4])
def test_apply_L_and_solve_L_are_inverse(rng, name, make, definite):
    F, G, p, q, R = build(rng, make)
    f = quorvel.factor(F, G, p, q)
    x = _rhs(rng, R.shape[0], 4, np.iscomplexobj(R))
    np.testing.assert_allclose(f.apply_L(x), f.L @ x)
    np.testing.assert_allclose(f.solve_L(f.apply_L(x)), x, rtol=1e-10, atol=1e-10)
    y = f.solve_L(x)  # whitening: Yᴴ·diag(d)·Y = xᴴ·R⁻¹·x
    np.testing.assert_allclose(y.conj().T @ (f.d[:, None] * y),
                               x.conj().T @ np.linalg.solve(R, x), rtol=1e-9, atol=1e-9)


def test_linear_operator_is_the_inverse(rng):
    F, G, p, q, R = build(rng, CASES[5][1])
    A = quorvel.factor(F, G, p, q).aslinearoperator()
    assert isinstance(A, scipy.sparse.linalg.LinearOperator) and A.shape == R.shape
    b = rng.standard_normal((R.shape[0], 3))
    np.testing.assert_allclose(R @ (A @ b), b, atol=1e-9)
    np.testing.assert_allclose(R @ A.rmatvec(b[:, 0]), b[:, 0], atol=1e-9)
    # as a preconditioner: MINRES on R with R⁻¹ converges at once
    x, info = scipy.sparse.linalg.minres(R, b[:, 0], M=A, tol=1e-12)
    assert info == 0 and solve_residual(R, x, b[:, 0]) < 1e3


def test_the_factor_cannot_be_changed_behind_its_back(rng):
    f = quorvel.factor(*quorvel.toeplitz_generator([3.0, 1.0, 0.5]))
    with pytest.raises(ValueError):
        f.L[0, 0] = 1.0
    with pytest.raises(ValueError):
        f.d[0] = -1.0


def test_generator_of_any_hermitian_matrix_factors_it(rng):
    A = rng.standard_normal((6, 6))
    R = A + A.T
    f = quorvel.factor(*generator_of(R))
    np.testing.assert_allclose((f.L * f.d) @ f.L.T, R, atol=1e-12)


_F = quorvel.factor(*quorvel.toeplitz_generator([3.0, 1.0, 0.5]))
_PART = quorvel.factor(*quorvel.toeplitz_generator([3.0, 1.0, 0.5]), m=2)


@pytest.mark.parametrize("call,error,message", [
    (lambda: _F.solve(np.ones(4)), ValueError, r"b must have shape \(3,\)"),
    (lambda: _F.solve(np.ones((3, 2, 1))), ValueError, "b must have shape"),
    (lambda: _F.solve(["a", "b", "c"]), TypeError, "b must hold real or complex numbers"),
    (lambda: _F.solve_L(np.ones(2)), ValueError, "x must have shape"),
    (lambda: _F.apply_L(np.ones(4)), ValueError, r"x must have shape \(3,\)"),
    (lambda: _PART.solve(np.ones(3)), ValueError, "solve needs the full factor"),
    (lambda: _PART.solve_L(np.ones(3)), ValueError, "solve_L needs the full factor"),
    (lambda: _PART.aslinearoperator(), ValueError, "aslinearoperator needs the full factor"),
    (lambda: quorvel.factor(*quorvel.toeplitz_generator([1.0, 1.0, 0.0])),
     quorvel.ZeroLeadingMinorError, "zero leading minor"),
    (lambda: quorvel.factor(quorvel.shift(3), np.ones((3, 2)), 1, 2), ValueError, "p \\+ q"),
], ids=["b too long", "b 3-D", "b of strings", "x too short", "x too long for apply_L",
        "solve with m < n", "solve_L with m < n", "operator with m < n", "zero leading minor",
        "p + q against G"])
def test_bad_use(call, error, message):
    with pytest.raises(error, match=message):
        call()
