"""quorvel.torch: the autograd functions against finite differences (gradcheck) and dense values,
their dtype and device checks, and the two fitting examples; the package's log-likelihood
gradients against a dense NumPy transcription of their formulas.
"""

import sys
from pathlib import Path

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse as sp

import quorvel
from conftest import displaced, random_lower

try:
    import torch
    import quorvel.torch as qt
except ImportError:  # the examples' scipy fit runs without PyTorch
    torch = None

needs_torch = pytest.mark.skipif(torch is None, reason="PyTorch is not importable")
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python" / "examples"))


def _stein(F, X):
    """Σ_j F^jᴴ·X·F^j (F strictly lower: the sum ends)."""
    F = F.toarray() if sp.issparse(F) else np.asarray(F)
    S, term = X.copy(), X
    for _ in range(F.shape[0]):
        term = F.conj().T @ term @ F
        S = S + term
    return S


def _solved(R, Y):
    """R⁻¹·Y; for no columns the empty result itself."""
    dtype = np.result_type(R, Y, np.float64)
    return np.linalg.solve(R, Y) if Y.shape[1] else np.zeros(Y.shape, dtype=dtype)


def _outer(A):
    """A·Aᴴ, zero for no columns."""
    return A @ A.conj().T if A.shape[1] else np.zeros((A.shape[0],) * 2, dtype=A.dtype)


def _dense_one(F, G, p, q, y):
    """(l, dl/dG, dl/dy) of one slice, densely: R̄ = dl/dR, dl/dG = 2·Σ_j F^jᴴ·R̄·F^j·G·J."""
    R = displaced(F, G, p, q)
    n = R.shape[0]
    Y = y[:, None] if y.ndim == 1 else y
    complex_ = np.iscomplexobj(R) or np.iscomplexobj(Y)
    A = _solved(R, Y)
    logdet = np.linalg.slogdet(R)[1]
    quad = (Y.conj() * A).sum(axis=0).real
    Rinv = np.linalg.inv(R)
    m = max(Y.shape[1], 1)  # k = 0: the log-det part alone
    if complex_:
        l = -(quad + logdet + n * np.log(np.pi))
        Rbar, dY = _outer(A) - m * Rinv, -2 * A
    else:
        l = -0.5 * (quad + logdet + n * np.log(2 * np.pi))
        Rbar, dY = 0.5 * (_outer(A) - m * Rinv), -A
    dG = 2 * _stein(F, Rbar) @ G * np.r_[np.ones(p), -np.ones(q)]
    if not np.iscomplexobj(G):
        dG = dG.real
    if y.ndim == 1:
        return float(l[0]), dG, dY[:, 0]
    return l, dG, dY


def reference_gaussian_loglik(F, G, p, q, y):
    """quorvel.gaussian_loglik(..., grad=True) densely, slice by slice (G and y broadcast)."""
    G, y = np.asarray(G), np.asarray(y)
    if G.ndim == 2:
        return _dense_one(F, G, p, q, y)
    vectors = y.ndim == G.ndim - 1
    lead = np.broadcast_shapes(G.shape[:-2], y.shape[:-1] if vectors else y.shape[:-2])
    results = [_dense_one(F, G[k], p, q, y[k]) for k in np.ndindex(*lead)]
    return tuple(np.array([r[i] for r in results]).reshape(lead + np.shape(results[0][i]))
                 for i in range(3))


def _toeplitz_one(c, y):
    """(l, dl/dc, dl/dy) of one slice: c̄[m] = Σ of R̄ along diagonal m below plus the conjugate
    along diagonal m above; c̄[0] the real trace."""
    n = c.shape[0]
    T = scipy.linalg.toeplitz(c).astype(c.dtype)
    T[np.diag_indices(n)] = c[0].real
    Y = y[:, None] if y.ndim == 1 else y
    A = _solved(T, Y)
    quad = (Y.conj() * A).sum(axis=0).real
    logdet = np.linalg.slogdet(T)[1]
    m = max(Y.shape[1], 1)
    Rbar = _outer(A) - m * np.linalg.inv(T)
    if np.iscomplexobj(c) or np.iscomplexobj(y):
        l, dY = -(quad + logdet + n * np.log(np.pi)), -2 * A
    else:
        l, dY, Rbar = -0.5 * (quad + logdet + n * np.log(2 * np.pi)), -A, 0.5 * Rbar
    l, dy = (float(l[0]), dY[:, 0]) if y.ndim == 1 else (l, dY)
    dc = np.array([np.trace(Rbar, -j) + np.trace(Rbar, j).conj() for j in range(n)])
    dc[0] = 0.5 * dc[0].real
    return l, dc if np.iscomplexobj(c) else dc.real, dy


def reference_toeplitz_loglik(c, y):
    """quorvel.toeplitz_loglik(..., grad=True) densely, slice by slice (c and y broadcast)."""
    c, y = np.asarray(c), np.asarray(y)
    if c.ndim == 1:
        return _toeplitz_one(c, y)
    lead = np.broadcast_shapes(c.shape[:-1], y.shape[:-1])
    c, y = np.broadcast_to(c, lead + c.shape[-1:]), np.broadcast_to(y, lead + y.shape[-1:])
    results = [_toeplitz_one(c[k], y[k]) for k in np.ndindex(*lead)]
    return tuple(np.array([r[i] for r in results]).reshape(lead + np.shape(results[0][i]))
                 for i in range(3))


def _pd_toeplitz(rng, n, complex_, batch=()):
    """First columns of well-conditioned Hermitian positive definite Toeplitz matrices."""
    tau = np.arange(n)
    c = np.exp(-tau / 2.0) * (1 + 0.3 * rng.standard_normal(batch + (n,)))
    if complex_:
        c = c * np.exp(0.5j * rng.standard_normal(batch + (n,)))
    c[..., 0] = 3.0 + (1j if complex_ else 0)  # Im c[0] is not part of T: its gradient must come out 0
    return c


def _pd_generator(rng, n, complex_, batch=()):
    """(F, G, p, q) with a random strictly lower F and R positive definite: p = 2, q = 1 with a small
    negative column."""
    F = random_lower(rng, n, 0.4, complex_)
    G = rng.standard_normal(batch + (n, 3))
    if complex_:
        G = G + 1j * rng.standard_normal(batch + (n, 3))
    G[..., 0] += 2.0
    G[..., 2] *= 0.1
    for k in np.ndindex(*batch):
        assert np.linalg.eigvalsh(displaced(F, G[k], 2, 1)).min() > 0.01
    return F, G, 2, 1


KINDS = [pytest.param(False, id="real"), pytest.param(True, id="complex")]
BATCHES = [pytest.param((), id="single"), pytest.param((2,), id="batch")]


def _t(a, grad=True):
    return torch.tensor(a, requires_grad=grad)


def _data(rng, shape, complex_):
    y = rng.standard_normal(shape)
    return y + 1j * rng.standard_normal(shape) if complex_ else y


@needs_torch
@pytest.mark.parametrize("batch", BATCHES)
@pytest.mark.parametrize("complex_", KINDS)
class TestGradcheck:
    """Each function's backward against finite differences; complex inputs by gradcheck's
    Wirtinger check, which fixes PyTorch's convention dL/dRe + i·dL/dIm."""

    def test_gaussian_loglik(self, rng, complex_, batch):
        F, G, p, q = _pd_generator(rng, 5, complex_, batch)
        y = _data(rng, batch + (5,), complex_)
        assert torch.autograd.gradcheck(lambda G, y: qt.gaussian_loglik(F, G, p, q, y), (_t(G), _t(y)))

    def test_toeplitz_loglik(self, rng, complex_, batch):
        c = _pd_toeplitz(rng, 6, complex_, batch)
        y = _data(rng, batch + (6,), complex_)
        assert torch.autograd.gradcheck(qt.toeplitz_loglik, (_t(c), _t(y)))

    def test_slogdet_definite_and_indefinite(self, rng, complex_, batch):
        F, G, p, q = _pd_generator(rng, 5, complex_, batch)
        # a larger negative column: R indefinite, the dense path of the gradient
        H = G.copy()
        H[..., 2] *= 30
        for k in np.ndindex(*batch):
            assert np.linalg.eigvalsh(displaced(F, H[k], p, q)).min() < 0
        for g in (G, H):
            assert torch.autograd.gradcheck(lambda G: qt.slogdet(F, G, p, q)[1], (_t(g),))

    def test_toeplitz_slogdet_definite_and_indefinite(self, rng, complex_, batch):
        c = _pd_toeplitz(rng, 6, complex_, batch)
        d = c.copy()
        d[..., 1] = 4.0
        for g in (c, d):
            assert torch.autograd.gradcheck(lambda c: qt.toeplitz_slogdet(c)[1], (_t(g),))

    def test_solve(self, rng, complex_, batch):
        F, G, p, q = _pd_generator(rng, 5, complex_, batch)
        G[..., 2] *= 30  # indefinite: solve needs nonzero leading minors only
        for b in (_data(rng, batch + (5,), complex_), _data(rng, batch + (5, 2), complex_)):
            assert torch.autograd.gradcheck(lambda G, b: qt.solve(F, G, p, q, b), (_t(G), _t(b)))

    def test_toeplitz_solve(self, rng, complex_, batch):
        c = _pd_toeplitz(rng, 6, complex_, batch)
        c[..., 1] = 4.0  # indefinite
        for b in (_data(rng, batch + (6,), complex_), _data(rng, batch + (6, 2), complex_)):
            assert torch.autograd.gradcheck(qt.toeplitz_solve, (_t(c), _t(b)))


@needs_torch
class TestAgainstDense:
    """Values equal the dense ones; a real input under a complex one gets a real gradient; one
    input broadcast over a batch gets the sum of the slices' gradients."""

    def test_values(self, rng):
        F, G, p, q = _pd_generator(rng, 7, True)
        R = displaced(F, G, p, q)
        b = _data(rng, (7,), True)
        sign, logdet = qt.slogdet(F, _t(G), p, q)
        assert float(sign) == 1.0 and np.isclose(float(logdet), np.linalg.slogdet(R)[1], rtol=1e-12)
        assert np.allclose(qt.solve(F, _t(G), p, q, _t(b)).detach().numpy(), np.linalg.solve(R, b),
                           rtol=1e-11, atol=0)
        l = qt.gaussian_loglik(F, _t(G), p, q, _t(b))
        assert np.isclose(float(l), reference_gaussian_loglik(F, G, p, q, b)[0], rtol=1e-12)
        c = _pd_toeplitz(rng, 7, False)
        T = scipy.linalg.toeplitz(c)
        assert np.allclose(qt.toeplitz_solve(_t(c), _t(b)).detach().numpy(), np.linalg.solve(T, b),
                           rtol=1e-11, atol=0)

    def test_real_covariance_complex_data(self, rng):
        c = _t(_pd_toeplitz(rng, 6, False))
        b = _t(_data(rng, (6,), True))
        x = qt.toeplitz_solve(c, b)
        (x.abs() ** 2).sum().backward()
        assert c.grad.dtype == torch.float64 and b.grad.dtype == torch.complex128
        assert torch.autograd.gradcheck(qt.toeplitz_solve, (c, b))

    def test_real_generator_under_a_complex_operator(self, rng):
        F, G, p, q = _pd_generator(rng, 5, True)
        G = G.real.copy()
        G[:, 0] += 1.0
        assert np.linalg.eigvalsh(displaced(F, G, p, q)).min() > 0.01
        y = _data(rng, (5,), False)
        for f in (lambda G, y: qt.gaussian_loglik(F, G, p, q, y), lambda G, y: qt.solve(F, G, p, q, y),
                  lambda G, y: qt.slogdet(F, G, p, q)[1] + 0 * y.sum()):
            assert torch.autograd.gradcheck(f, (_t(G), _t(y)))

    def test_broadcast_batches(self, rng):
        F, G, p, q = _pd_generator(rng, 4, False, (2, 1))
        y = _data(rng, (3, 4), False)
        l = qt.gaussian_loglik(F, _t(G), p, q, _t(y))
        assert l.shape == (2, 3)
        assert torch.autograd.gradcheck(lambda G, y: qt.gaussian_loglik(F, G, p, q, y), (_t(G), _t(y)))
        b = _data(rng, (1, 3, 4, 2), False)  # (3, 4, 2) would be vectors, as in torch.linalg.solve
        assert qt.solve(F, _t(G), p, q, _t(b)).shape == (2, 3, 4, 2)
        assert torch.autograd.gradcheck(lambda G, b: qt.solve(F, G, p, q, b), (_t(G), _t(b)))

    def test_broadcast_input_sums_the_slices(self, rng):
        c = _pd_toeplitz(rng, 6, False)
        y = _data(rng, (3, 6), False)
        one = _t(c)
        qt.toeplitz_loglik(one, _t(y, False)).sum().backward()
        total = torch.zeros(6, dtype=torch.float64)
        for k in range(3):
            each = _t(c)
            qt.toeplitz_loglik(each, _t(y[k], False)).backward()
            total += each.grad
        assert torch.allclose(one.grad, total, rtol=1e-12, atol=0)


@needs_torch
@pytest.mark.parametrize("bad, message", [
    (lambda: torch.ones(4, dtype=torch.float32), "float32"),
    (lambda: torch.ones(4, dtype=torch.complex64), "complex64"),
    (lambda: torch.ones(4, dtype=torch.float64, device="meta"), "CPU"),
])
def test_refuses_other_dtypes_and_devices(bad, message):
    good = torch.tensor([3.0, 1.0, 0.5, 0.1], dtype=torch.float64)
    for call in (lambda t: qt.toeplitz_loglik(t, good), lambda t: qt.toeplitz_solve(good, t),
                 lambda t: qt.slogdet(quorvel.shift(4), t[:, None].expand(4, 2), 1, 1)):
        with pytest.raises(TypeError, match=message):
            call(bad())


@pytest.mark.parametrize("complex_", KINDS)
def test_package_gradients_equal_the_dense_reference(rng, complex_):
    F, G, p, q = _pd_generator(rng, 5, complex_, (2,))
    for g, y in ((G, _data(rng, (2, 5), complex_)), (G[0], np.zeros((5, 0)))):  # k = 0: log det
        got = quorvel.gaussian_loglik(F, g, p, q, y, grad=True)
        want = reference_gaussian_loglik(F, g, p, q, y)
        for a, b in zip(got, want):
            assert np.allclose(a, b, rtol=1e-9, atol=1e-12)
    c = _pd_toeplitz(rng, 9, complex_)
    c[0] = c[0].real  # the package refuses a complex c[0]; quorvel.torch drops its imaginary part
    y = _data(rng, (9,), complex_)
    for a, b in zip(quorvel.toeplitz_loglik(c, y, grad=True), reference_toeplitz_loglik(c, y)):
        assert np.allclose(a, b, rtol=1e-9, atol=1e-12)


def _run_main(module, monkeypatch, capsys):
    monkeypatch.setattr(sys, "argv", [module.__file__, "--n", "48"])
    module.main()
    return capsys.readouterr().out


def test_gradient_fit_reaches_the_grid_optimum(monkeypatch, capsys):
    import gp_fit

    out = _run_main(gp_fit, monkeypatch, capsys)
    assert "(1000 evaluations)" in out and "evaluations of l and dl/dc" in out

    y = gp_fit.sample(64)
    (s, ell), l, count = gp_fit.grid_fit(y)
    (gs, gell), gl, gcount = gp_fit.gradient_fit(y)
    steps = [np.diff(np.log(axis))[0] for axis in gp_fit.GRID]
    assert abs(np.log(gs / s)) <= steps[0] and abs(np.log(gell / ell)) <= steps[1]
    assert gl >= l - 1e-9 * abs(l) and gcount < count
    c, _ = gp_fit.covariance_gradient(np.log([gs, gell]), 64)
    assert np.isclose(gl, quorvel.toeplitz_loglik(c, y), rtol=1e-12)


@needs_torch
def test_torch_fit_reaches_the_scipy_fit(monkeypatch, capsys):
    import gp_fit
    import gp_fit_torch

    assert "evaluations of l and dl/dc" in _run_main(gp_fit_torch, monkeypatch, capsys)

    y = gp_fit.sample(64)
    (s, ell), l, _ = gp_fit.gradient_fit(y)
    (ts, tell), tl, count = gp_fit_torch.fit(y)
    assert np.allclose([ts, tell], [s, ell], rtol=1e-3) and abs(tl - l) <= 1e-8 * abs(l)
    assert 1 < count < 200


def test_the_core_package_does_not_import_torch():
    import subprocess

    code = "import sys, quorvel; print('torch' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "False"
