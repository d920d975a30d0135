"""The one-pass functions (slogdet, inertia, whiten, quad_form, gaussian_loglik) and the Toeplitz
shortcuts against dense references, and the real whitening bit for bit against the explicit loop."""

import numpy as np
import pytest
import scipy.linalg

import quorvel
from structured import CASES, IDS, build, solve_residual

DEFINITE = [c for c in CASES if c[2]]
INDEFINITE = [c for c in CASES if not c[2]]


def _rhs(rng, shape, complex_):
    B = rng.standard_normal(shape)
    return B + 1j * rng.standard_normal(shape) if complex_ else B


def _forward_loop(L, B):
    """L⁻¹·B as the explicit loop: y_j = b_j / L(j, j), then b_r ← b_r − L(r, j)·y_j for r > j."""
    B = np.array(B, dtype=np.result_type(L, B), order="F")
    for j in range(L.shape[1]):
        B[j] = B[j] / L[j, j]
        B[j + 1:] -= L[j + 1:, j, None] * B[j] if B.ndim == 2 else L[j + 1:, j] * B[j]
    return B


@pytest.mark.parametrize("name,make,definite", CASES, ids=IDS)
def test_slogdet_and_inertia_match_the_dense_matrix(rng, name, make, definite):
    F, G, p, q, R = build(rng, make)
    sign, logdet = quorvel.slogdet(F, G, p, q)
    ref_sign, ref_logdet = np.linalg.slogdet(R)
    assert isinstance(sign, float) and sign == pytest.approx(ref_sign, abs=1e-12)
    assert logdet == pytest.approx(ref_logdet, rel=1e-12, abs=1e-11)
    w = np.linalg.eigvalsh(R)
    assert quorvel.inertia(F, G, p, q) == (int(np.sum(w > 0)), int(np.sum(w < 0)))
    assert (sign, logdet) == quorvel.factor(F, G, p, q).slogdet()


@pytest.mark.parametrize("shape", [(40,), (40, 1), (40, 5)], ids=["(n,)", "(n, 1)", "(n, 5)"])
@pytest.mark.parametrize("name", ["toeplitz real indefinite", "sparse F real indefinite",
                                  "block toeplitz real definite"])
def test_real_whitening_has_the_bits_of_the_explicit_loop(rng, name, shape):
    F, G, p, q = dict((c[0], c[1]) for c in CASES)[name](rng)
    n = G.shape[0]
    B = rng.standard_normal((n,) + shape[1:])
    L, _ = quorvel.ldl_gs(F, G, p, q)
    Y = quorvel.whiten(F, G, p, q, B)
    assert Y.shape == B.shape and Y.dtype == np.float64
    assert np.array_equal(Y, _forward_loop(L, B))


@pytest.mark.parametrize("name,make,definite", CASES, ids=IDS)
def test_whiten_solves_with_the_factor(rng, name, make, definite):
    F, G, p, q, R = build(rng, make)
    B = _rhs(rng, (R.shape[0], 3), np.iscomplexobj(R))
    Y = quorvel.whiten(F, G, p, q, B)
    f = quorvel.factor(F, G, p, q)
    np.testing.assert_allclose(Y, f.solve_L(B), rtol=1e-10, atol=1e-10)
    # Yᴴ·diag(d)·Y = Bᴴ·R⁻¹·B: R⁻¹ = L⁻ᴴ·diag(d)·L⁻¹
    np.testing.assert_allclose(quorvel.quad_form(F, G, p, q, B), B.conj().T @ np.linalg.solve(R, B),
                               rtol=1e-9, atol=1e-9)


def test_whiten_of_a_definite_matrix_whitens(rng):
    """Samples b = C·z with R = C·Cᴴ come out as L⁻¹·b with identity covariance."""
    F, G, p, q, R = build(rng, DEFINITE[0][1])
    Z = rng.standard_normal((R.shape[0], 4))
    B = scipy.linalg.cholesky(R, lower=True) @ Z
    Y = quorvel.whiten(F, G, p, q, B)
    # L is the Cholesky factor up to the signs of its columns, so Y is Z up to the signs of its rows
    np.testing.assert_allclose(np.abs(Y), np.abs(Z), atol=1e-10)


@pytest.mark.parametrize("name,make,definite", CASES, ids=IDS)
def test_quad_form_of_a_vector_is_a_real_number(rng, name, make, definite):
    F, G, p, q, R = build(rng, make)
    b = _rhs(rng, R.shape[0], np.iscomplexobj(R))
    value = quorvel.quad_form(F, G, p, q, b)
    assert isinstance(value, float)
    assert value == pytest.approx((b.conj() @ np.linalg.solve(R, b)).real, rel=1e-9, abs=1e-9)


@pytest.mark.parametrize("name,make,definite", DEFINITE, ids=[c[0] for c in DEFINITE])
def test_gaussian_loglik_is_the_density(rng, name, make, definite):
    F, G, p, q, R = build(rng, make)
    n = R.shape[0]
    y = _rhs(rng, n, np.iscomplexobj(R))
    quad = (y.conj() @ np.linalg.solve(R, y)).real
    logdet = np.linalg.slogdet(R)[1]
    if np.iscomplexobj(R):  # circularly-symmetric complex Gaussian
        ref = -(quad + logdet + n * np.log(np.pi))
    else:  # the density from the dense R (scipy.stats' compiled parts hang under valgrind)
        ref = -0.5 * (quad + logdet + n * np.log(2 * np.pi))
    assert quorvel.gaussian_loglik(F, G, p, q, y) == pytest.approx(ref, rel=1e-11)
    Y = np.stack([y, 2 * y], axis=1)  # columns are independent samples
    got = quorvel.gaussian_loglik(F, G, p, q, Y)
    assert got.shape == (2,) and got[0] == pytest.approx(ref, rel=1e-11)


@pytest.mark.parametrize("name,make,definite", INDEFINITE[:3], ids=[c[0] for c in INDEFINITE[:3]])
def test_gaussian_loglik_of_an_indefinite_matrix_raises(rng, name, make, definite):
    F, G, p, q = make(rng)
    with pytest.raises(np.linalg.LinAlgError, match="not positive definite"):
        quorvel.gaussian_loglik(F, G, p, q, np.ones(G.shape[0]))


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_toeplitz_shortcuts_match_scipy(rng, complex_):
    n = 60
    c = 0.8 ** np.arange(n) * rng.uniform(-1, 1, n)
    if complex_:
        c = c * np.exp(2j * np.pi * rng.random(n))
    c[0] = 2.5
    T = scipy.linalg.toeplitz(c)  # first row conj(c): Hermitian
    b = _rhs(rng, (n, 3), complex_)
    assert quorvel.toeplitz_slogdet(c)[1] == pytest.approx(np.linalg.slogdet(T)[1], rel=1e-12)
    x = quorvel.toeplitz_solve(c, b)
    np.testing.assert_allclose(x, scipy.linalg.solve_toeplitz(c, b), rtol=1e-10, atol=1e-12)
    assert solve_residual(T, x, b) < 30
    y = b[:, 0]
    quad, logdet = (y.conj() @ np.linalg.solve(T, y)).real, np.linalg.slogdet(T)[1]
    ref = -(quad + logdet + n * np.log(np.pi)) if complex_ else -0.5 * (quad + logdet + n * np.log(2 * np.pi))
    assert quorvel.toeplitz_loglik(c, y) == pytest.approx(ref, rel=1e-11)


def test_indefinite_toeplitz_solve_is_right_where_a_cholesky_solve_is_not(rng):
    c = np.array([1.0, 2.0, 0.5, -0.3, 0.1, 0.05])
    T = scipy.linalg.toeplitz(c)
    b = rng.standard_normal(6)
    assert quorvel.toeplitz_slogdet(c)[0] == np.sign(np.linalg.det(T))
    assert solve_residual(T, quorvel.toeplitz_solve(c, b), b) < 30


def test_zero_leading_minor_names_the_step():
    F, G, p, q = quorvel.toeplitz_generator([1.0, 1.0, 0.0, 0.5])  # [[1, 1], [1, 1]] leads
    for call in (lambda: quorvel.slogdet(F, G, p, q, method="schur"),
                 lambda: quorvel.whiten(F, G, p, q, np.ones(4))):
        with pytest.raises(quorvel.ZeroLeadingMinorError, match="at step 1") as e:
            call()
        assert e.value.step == 1 and e.value.L is None and np.array_equal(e.value.d, [1.0])


def test_inputs_are_not_modified(rng):
    F, G, p, q = CASES[1][1](rng)
    B = rng.standard_normal((G.shape[0], 2))
    G0, B0 = G.copy(), B.copy()
    quorvel.whiten(F, G, p, q, B)
    assert np.array_equal(G, G0) and np.array_equal(B, B0)


_T = quorvel.toeplitz_generator([3.0, 1.0, 0.5])


@pytest.mark.parametrize("call,error,message", [
    (lambda: quorvel.whiten(*_T, np.ones(4)), ValueError, r"B must have shape \(\.\.\., 3\)"),
    (lambda: quorvel.quad_form(*_T, np.ones((3, 1, 1))), ValueError, "B must have shape"),
    (lambda: quorvel.gaussian_loglik(*_T, ["a", "b", "c"]), TypeError, "y must hold real or complex"),
    (lambda: quorvel.gaussian_loglik(*_T, [0.0, np.nan, 1.0]), ValueError, "y holds NaN"),
    (lambda: quorvel.slogdet(_T[0], np.ones((4, 2)), 1, 1), ValueError, "G must have n = 3 rows"),
    (lambda: quorvel.slogdet(_T[0], _T[1], 2, 1), ValueError, "p \\+ q = 3"),
    (lambda: quorvel.inertia(_T[0], _T[1], 1.5, 1), TypeError, "p must be an integer"),
    (lambda: quorvel.inertia(_T[0], _T[1], -1, 3), ValueError, "p must be at least 0"),
    (lambda: quorvel.slogdet("F", _T[1], 1, 1), TypeError, "F must be"),
    (lambda: quorvel.toeplitz_slogdet([1.0j, 0.5]), ValueError, r"c\[(\.\.\., )?0\] must be real"),
    (lambda: quorvel.toeplitz_solve([2.0, 0.5], np.ones(3)), ValueError, r"b must have shape \(2,\)"),
], ids=["B too long", "B 3-D", "y of strings", "y with NaN", "G rows", "p + q", "p not integer",
        "p negative", "F a string", "c[0] complex", "toeplitz b too long"])
def test_bad_argument(call, error, message):
    with pytest.raises(error, match=message):
        call()
