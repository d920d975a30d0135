"""The helpers: shift operators and the generators of Toeplitz and block-Toeplitz matrices."""

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse as sp

import quorvel
from conftest import scaled_residual


@pytest.mark.parametrize("n,k", [(0, 1), (1, 1), (4, 1), (6, 2), (3, 3), (2, 5)])
def test_shift_is_the_down_shift(n, k):
    Z = quorvel.shift(n, k)
    assert sp.issparse(Z) and Z.format == "csr" and Z.dtype == np.float64
    np.testing.assert_array_equal(Z.toarray(), np.eye(n, k=-k))
    assert Z.nnz == max(n - k, 0)


@pytest.mark.parametrize("args,error,message", [
    ((3, 0), ValueError, "k must be at least 1, got 0"),
    ((-1,), ValueError, "n must be at least 0, got -1"),
    ((2.0,), TypeError, "n must be an integer, got float"),
    ((True,), TypeError, "n must be an integer, got bool"),
    ((2**31,), ValueError, r"n = 2147483648 exceeds 2\*\*31 - 1, the largest order ldl_gs takes"),
])
def test_shift_bad_arguments(args, error, message):
    with pytest.raises(error, match=message):
        quorvel.shift(*args)


def block_toeplitz(T):
    """The dense block-Toeplitz matrix with first block row T: R_ij = T_{j−i}, R_ji = T_{j−i}ᴴ."""
    K, width = T.shape
    N = width // K
    R = np.zeros((width, width), dtype=T.dtype)
    for i in range(N):
        for j in range(i, N):
            B = T[:, (j - i) * K:(j - i + 1) * K]
            R[i * K:(i + 1) * K, j * K:(j + 1) * K] = B
            R[j * K:(j + 1) * K, i * K:(i + 1) * K] = B.conj().T
    return R


TOEPLITZ = [
    # (first column, number of negative signs expected)
    ([4.0, 1.0, 0.5, 0.25, -0.1], 0),
    ([1.0, 2.0, 0.5, -1.0], 2),  # indefinite
    ([-2.0, 0.5, 0.1], 3),  # c[0] < 0: negative definite
    ([0.25, 0.1, 0.05], 0),  # c[0] < 1 makes b[0] negative
    ([3.0, 1 + 1j, 0.5j, -0.25], 0),
    ([7.0], 0),
]


@pytest.mark.parametrize("c,negatives", TOEPLITZ)
def test_toeplitz_generator(c, negatives):
    F, G, p, q = quorvel.toeplitz_generator(c)
    assert (p, q) == (1, 1) and G.shape == (len(c), 2)
    assert G.dtype == (np.complex128 if np.iscomplexobj(c) else np.float64)
    np.testing.assert_array_equal(F.toarray(), quorvel.shift(len(c)).toarray())
    L, d = quorvel.ldl_gs(F, G, p, q)
    assert np.sum(d < 0) == negatives
    assert scaled_residual(L, d, scipy.linalg.toeplitz(c)) < 30


@pytest.mark.parametrize("c,error,message", [
    ([1 + 1j, 0.5], ValueError, r"c\[\.\.\., 0\] must be real .* got \(1\+1j\)"),
    ([[2.0, 1.0], [2j, 1.0]], ValueError, r"c\[\.\.\., 0\] must be real .* got 2j"),
    ([], ValueError, r"c must have at least one entry along its last axis, got shape \(0,\)"),
    (3.0, ValueError, r"got shape \(\)"),
    (np.ma.masked_array([2.0, 1.0]), TypeError, "c is a masked array"),
    (["a", "b"], TypeError, "c must hold real or complex numbers"),
])
def test_toeplitz_generator_bad_arguments(c, error, message):
    with pytest.raises(error, match=message):
        quorvel.toeplitz_generator(c)


def test_block_toeplitz_published_example():
    # K = 2, N = 3; the diagonal of its Cholesky factor as published, to 4 decimals
    T = np.array([[3, 1, .1, .1, .2, .05],
                  [1, 4, .4, .1, .04, .2]])
    F, G, p, q = quorvel.block_toeplitz_generator(T)
    assert (p, q) == (2, 2) and G.shape == (6, 4)
    np.testing.assert_array_equal(F.toarray(), np.eye(6, k=-2))
    L, d = quorvel.ldl_gs(F, G, p, q)
    assert np.all(d == 1.0)
    np.testing.assert_array_equal(np.round(np.abs(np.diag(L)), 4),
                                  [1.7321, 1.9149, 1.7205, 1.9142, 1.7169, 1.9118])
    assert scaled_residual(L, d, block_toeplitz(T)) < 30


@pytest.mark.parametrize("K,N,complex_", [(1, 6, False), (3, 4, False), (3, 4, True), (4, 1, False)])
def test_block_toeplitz_generator_factors_R(rng, K, N, complex_):
    B = rng.uniform(-1, 1, (K, N * K))
    if complex_:
        B = B + 1j * rng.uniform(-1, 1, (K, N * K))
    T = 0.3 * B
    T[:, :K] = (B[:, :K] + B[:, :K].conj().T) / 2 + 2 * N * K * np.eye(K)  # dominant: R > 0
    R = block_toeplitz(T)
    assert np.linalg.eigvalsh(R).min() > 0

    F, G, p, q = quorvel.block_toeplitz_generator(T)
    assert (p, q) == (K, K) and G.dtype == T.dtype
    L, d = quorvel.ldl_gs(F, G, p, q)
    assert np.all(d == 1.0)
    assert scaled_residual(L, d, R) < 30
    C = scipy.linalg.cholesky(R, lower=True)
    phases = np.diag(L) / np.abs(np.diag(L))
    np.testing.assert_allclose(L / phases, C, rtol=0, atol=1e-12 * np.abs(C).max())


@pytest.mark.parametrize("T,error,message", [
    (np.ones((2, 5)), ValueError, r"K×\(N·K\) .* got shape \(2, 5\)"),
    (np.ones((0, 0)), ValueError, r"K×\(N·K\)"),
    (np.ones(4), ValueError, "T must be 2-D"),
    (np.array([[2.0, 1.0, 0.1, 0.1], [0.0, 2.0, 0.1, 0.1]]), ValueError, r"must be Hermitian \(symmetric\)"),
    (np.array([[1.0, 2.0, 0.1, 0.1], [2.0, 4.0, 0.1, 0.1]]), ValueError, "must be nonsingular"),
    (np.array([[1.0, 0.0, np.inf, 0.1], [0.0, 1.0, 0.1, 0.1]]), ValueError, "T holds NaN or infinity"),
    ([["x"]], TypeError, "T must hold real or complex numbers"),
])
def test_block_toeplitz_generator_bad_arguments(T, error, message):
    with pytest.raises(error, match=message):
        quorvel.block_toeplitz_generator(T)


def test_block_toeplitz_generator_batch_is_the_stack_of_single_generators(rng):
    K, N = 2, 3
    T = rng.uniform(-0.1, 0.1, (4, K, N * K))
    T[..., :K] = np.eye(K) * 3
    F, G, p, q = quorvel.block_toeplitz_generator(T)
    assert G.shape == (4, N * K, 2 * K) and (p, q) == (K, K)
    for k in range(4):
        np.testing.assert_array_equal(G[k], quorvel.block_toeplitz_generator(T[k])[1])
    assert quorvel.block_toeplitz_generator(T[:0])[1].shape == (0, N * K, 2 * K)
    T[2, :, :K] = 1.0
    with pytest.raises(ValueError, match=r"must be nonsingular \(slice \(2,\)\)"):
        quorvel.block_toeplitz_generator(T)


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
@pytest.mark.parametrize("negatives", [1, 2, 3])
def test_block_toeplitz_generator_takes_an_indefinite_T0(rng, negatives, complex_):
    K, N = 3, 4
    B = rng.uniform(-1, 1, (K, N * K))
    if complex_:
        B = B + 1j * rng.uniform(-1, 1, (K, N * K))
    V = np.linalg.qr(rng.standard_normal((K, K)) + (1j * rng.standard_normal((K, K)) if complex_ else 0))[0]
    eigenvalues = np.r_[np.full(K - negatives, 1.0), np.full(negatives, -1.0)] * 2 * N * K
    T = 0.3 * B
    T[:, :K] = (V * eigenvalues) @ V.conj().T
    T[:, :K] = (T[:, :K] + T[:, :K].conj().T) / 2
    R = block_toeplitz(T)
    F, G, p, q = quorvel.block_toeplitz_generator(T)
    assert (p, q) == (K, K) and G.dtype == T.dtype
    L, d = quorvel.ldl_gs(F, G, p, q)
    assert np.sum(d < 0) == np.sum(np.linalg.eigvalsh(R) < 0)  # Sylvester's law of inertia
    assert scaled_residual(L, d, R) < 30


def test_the_hermitian_tolerance_is_the_cores():
    # an asymmetry of T_0 just inside and just beyond 64·K·ε·max|T_0|, the core's one bound
    K, eps = 2, np.finfo(np.float64).eps
    edge = quorvel._engine.HERMITIAN_SLACK * K * eps * 2.0
    for asymmetry, accepted in ((edge * 0.99, True), (edge * 1.01, False)):
        T = np.array([[2.0, 0.5, 0.1, 0.0], [0.5 + asymmetry, 2.0, 0.0, 0.1]])
        # the package's message, the core's refusal: the same bound
        _, codes = quorvel._engine.block_toeplitz_generators(T[None])
        assert (codes[0] == 0) == accepted
        if accepted:
            quorvel.block_toeplitz_generator(T)
        else:
            with pytest.raises(ValueError, match="must be Hermitian"):
                quorvel.block_toeplitz_generator(T)
