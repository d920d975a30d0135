"""The log-likelihood's gradient from Python: gaussian_loglik, toeplitz_loglik and
block_toeplitz_loglik with grad=True against dense formulas, batches, failures, and PyTorch's
autograd on the same dense loss (the complex convention)."""

import numpy as np
import pytest
import scipy.linalg as sl
import scipy.sparse as sp

import quorvel


def dense_R(F, G, p, q):
    n = G.shape[0]
    J = np.diag([1.0] * p + [-1.0] * q)
    D = G @ J @ G.conj().T
    R, Fk, Fd = np.zeros_like(D), np.eye(n), F.toarray()
    for _ in range(n):
        R = R + Fk @ D @ Fk.conj().T
        Fk = Fd @ Fk
    return R


def dense_loglik(R, Y, cx):
    X = np.linalg.solve(R, Y)
    ld = np.linalg.slogdet(R)[1]
    n = R.shape[0]
    if cx:
        return -(np.einsum("ij,ij->j", Y.conj(), X).real + ld + n * np.log(np.pi))
    return -0.5 * (np.einsum("ij,ij->j", Y, X) + ld + n * np.log(2 * np.pi))


def central(f, x, h=1e-6):
    """dl/dRe + i dl/dIm of the real f at x, entry by entry."""
    g = np.zeros_like(x)
    for idx in np.ndindex(x.shape):
        for part in (1.0, 1j) if np.iscomplexobj(x) else (1.0,):
            e = np.zeros_like(x)
            e[idx] = h * part
            g[idx] += (f(x + e) - f(x - e)) / (2 * h) * part
    return g


@pytest.mark.parametrize("cx", [False, True])
@pytest.mark.parametrize("general", [False, True])
def test_gaussian_gradient_matches_differences(cx, general):
    rng = np.random.default_rng(3 + cx + 2 * general)
    n, p, q = 12, 2, 1
    A = np.eye(n, k=-1)
    if general:
        A = A * 0.9 + np.tril(rng.standard_normal((n, n)), -2) * (rng.random((n, n)) < 0.3) * 0.2
    F = sp.csr_array(A)
    G = rng.standard_normal((n, 3)) * 0.4 + (1j * rng.standard_normal((n, 3)) * 0.4 if cx else 0)
    G[0, 0], G[1, 1] = 3.0, 3.0
    G[:, 2] = 0.1 * G[:, 0] + 0.05 * G[:, 1]
    Y = rng.standard_normal((n, 2)) + (1j * rng.standard_normal((n, 2)) if cx else 0)
    l, dG, dY = quorvel.gaussian_loglik(F, G, p, q, Y, grad=True)
    R = dense_R(F, G, p, q)
    np.testing.assert_allclose(l, dense_loglik(R, Y, cx), rtol=1e-12)
    np.testing.assert_allclose(dY, -(2 if cx else 1) * np.linalg.solve(R, Y), rtol=1e-10, atol=1e-12)
    num = central(lambda g: dense_loglik(dense_R(F, g, p, q), Y, cx).sum(), G)
    np.testing.assert_allclose(dG, num, rtol=1e-6, atol=1e-6 * np.abs(num).max())
    # the value alone agrees, and a batch gives each slice its own result
    np.testing.assert_allclose(quorvel.gaussian_loglik(F, G, p, q, Y), l, rtol=1e-12)
    lb, dGb, dYb = quorvel.gaussian_loglik(F, np.stack([G, G]), p, q, Y[None], grad=True)
    assert lb.shape == (2, 2) and dGb.shape == (2, n, 3) and dYb.shape == (2, n, 2)
    np.testing.assert_array_equal(dGb[1], dG)


@pytest.mark.parametrize("cx", [False, True])
def test_toeplitz_gradient_is_the_diagonal_sums(cx):
    n = 40
    k = np.arange(n) / 10
    c = (1 + np.sqrt(3) * k) * np.exp(-np.sqrt(3) * k)
    c[0] += 0.01
    if cx:
        c = c * np.exp(0.3j * np.arange(n))
    rng = np.random.default_rng(5)
    y = rng.standard_normal(n) + (1j * rng.standard_normal(n) if cx else 0)
    l, dc, dy = quorvel.toeplitz_loglik(c, y, grad=True)
    R = sl.toeplitz(c, c.conj())
    x = np.linalg.solve(R, y)
    W = np.outer(x, x.conj()) - np.linalg.inv(R)
    want = np.array([np.trace(W, offset=-j) for j in range(n)])
    want[1:] *= 2 if cx else 1
    want[0] = want[0].real * (1 if cx else 0.5)
    np.testing.assert_allclose(l, dense_loglik(R, y[:, None], cx)[0], rtol=1e-11)
    np.testing.assert_allclose(dc, want, rtol=1e-8, atol=1e-9 * np.abs(want).max())
    np.testing.assert_allclose(dy, -(2 if cx else 1) * x, rtol=1e-8, atol=1e-10)
    # b vectors under one c, a batch of c
    lb, dcb, dyb = quorvel.toeplitz_loglik(np.stack([c, c]), np.stack([y, y]), grad=True)
    assert lb.shape == (2,) and dcb.shape == (2, n) and dyb.shape == (2, n)
    np.testing.assert_allclose(dcb[1], dc, rtol=1e-13, atol=1e-15)


@pytest.mark.parametrize("cx", [False, True])
def test_block_toeplitz_gradient_matches_differences(cx):
    rng = np.random.default_rng(8)
    K, N = 2, 5
    n = K * N
    T = rng.standard_normal((K, n)) + (1j * rng.standard_normal((K, n)) if cx else 0)
    T *= 0.25 ** (np.arange(n) // K)
    T[:, :K] = (T[:, :K] + T[:, :K].conj().T) / 2 + 3 * np.eye(K)
    y = rng.standard_normal(n) + (1j * rng.standard_normal(n) if cx else 0)

    def R_of(T):
        H0 = (T[:, :K] + T[:, :K].conj().T) / 2
        blocks = [[H0 if j == i else (T[:, (j - i) * K:(j - i + 1) * K] if j > i
                   else T[:, (i - j) * K:(i - j + 1) * K].conj().T) for j in range(N)]
                  for i in range(N)]
        return np.block(blocks)

    l, dT, dy = quorvel.block_toeplitz_loglik(T, y)
    np.testing.assert_allclose(l, dense_loglik(R_of(T), y[:, None], cx)[0], rtol=1e-12)
    num = central(lambda t: dense_loglik(R_of(t), y[:, None], cx)[0], T)
    np.testing.assert_allclose(dT, num, rtol=1e-6, atol=1e-6 * np.abs(num).max())
    assert quorvel.block_toeplitz_loglik(T, y, grad=False) == pytest.approx(l, rel=1e-12)


def test_failures_raise_or_hold_nan():
    with pytest.raises(np.linalg.LinAlgError, match="not positive definite"):
        quorvel.toeplitz_loglik([1.0, 2.0, 0.0], [1.0, 0.0, 0.0], grad=True)
    l, dc, dy = quorvel.toeplitz_loglik(np.array([[1.0, 2.0, 0.0], [2.0, 1.0, 0.0]]),
                                        [1.0, 0.0, 0.0], grad=True, errors="nan")
    assert np.isnan(l[0]) and np.isnan(dc[0]).all() and np.isfinite(dc[1]).all()
    F, G, p, q = quorvel.toeplitz_generator([1.0, 2.0, 0.0])
    with pytest.raises(np.linalg.LinAlgError):
        quorvel.gaussian_loglik(F, G, p, q, [1.0, 0.0, 0.0], grad=True)


def test_complex_gradient_is_what_torch_puts_in_grad():
    torch = pytest.importorskip("torch")
    n = 6
    c = 0.6 ** np.arange(n) * np.exp(0.4j * np.arange(n))
    c[0] = 2.0
    y = np.linspace(-1, 1, n) + 0.5j
    _, dc, dy = quorvel.toeplitz_loglik(c, y, grad=True)
    ct = torch.tensor(c, requires_grad=True)
    yt = torch.tensor(y, requires_grad=True)
    i, j = np.meshgrid(np.arange(n), np.arange(n), indexing="ij")
    idx = torch.tensor(np.abs(i - j))
    R = torch.where(torch.tensor(i >= j), ct[idx], ct[idx].conj())
    R = (R + R.conj().T) / 2  # c_0 enters through its real part, as the library takes it
    x = torch.linalg.solve(R, yt)
    loss = -((yt.conj() @ x).real + torch.linalg.slogdet(R)[1] + n * np.log(np.pi))
    loss.backward()
    np.testing.assert_allclose(ct.grad.numpy(), dc, rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(yt.grad.numpy(), dy, rtol=1e-10, atol=1e-12)
