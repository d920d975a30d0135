"""Structured test matrices as (F, G, p, q), with the dense R each stands for: a table for the tests of
the factor's uses (determinants, inertia, solves, conversions)."""

import numpy as np
import scipy.sparse as sp

import quorvel
from conftest import displaced, random_lower


def generator_of(R):
    """(F, G, p, q) of any Hermitian R: F = 0 and R = G·J·Gᴴ from its eigendecomposition."""
    w, V = np.linalg.eigh(R)
    order = np.argsort(-w)  # positive eigenvalues first, as J = diag(I_p, −I_q) wants them
    w, V = w[order], V[:, order]
    n = R.shape[0]
    return sp.csr_array((n, n)), V * np.sqrt(np.abs(w)), int(np.sum(w > 0)), int(np.sum(w < 0))


def _toeplitz(rng, n, complex_, c0):
    c = 0.7 ** np.arange(n) * rng.uniform(-1, 1, n)
    if complex_:
        c = c * np.exp(2j * np.pi * rng.random(n))
    c[0] = c0
    return quorvel.toeplitz_generator(c)


def _sparse(rng, n, complex_):
    """A random sparse F and a generator of width n whose G·J·Gᴴ is nearly diag(±4), both signs.

    A narrow generator would give an R whose eigenvalues decay geometrically (it is a sum of
    F^k-images of a rank-(p+q) term), too ill-conditioned for a dense reference to be exact.
    """
    negative = np.arange(n) % 3 == 1
    rows = np.r_[np.flatnonzero(~negative), np.flatnonzero(negative)]
    G = 0.1 * rng.standard_normal((n, n))
    if complex_:
        G = G + 0.1j * rng.standard_normal((n, n))
    G[rows, np.arange(n)] += 2.0
    return 0.3 * random_lower(rng, n, 0.3, complex_), G, int(np.sum(~negative)), int(np.sum(negative))


def _block_toeplitz(rng, K, N):
    T = 0.3 * rng.standard_normal((K, N * K)) / (1 + np.repeat(np.arange(N), K))
    T[:, :K] = 2.0 * np.eye(K) + 0.1 * (T[:, :K] + T[:, :K].T)
    return quorvel.block_toeplitz_generator(T)


def _dense_indefinite(rng, n, complex_):
    """A Hermitian R with a dominant diagonal of both signs, so LDLᴴ with pivoting keeps rows in place."""
    A = rng.standard_normal((n, n)) + (1j * rng.standard_normal((n, n)) if complex_ else 0)
    R = 0.05 * (A + A.conj().T) + np.diag(np.where(np.arange(n) % 3 == 1, -4.0, 4.0))
    return generator_of(R)


# (name, builder(rng) -> (F, G, p, q), definite)
CASES = [
    ("toeplitz real definite", lambda rng: _toeplitz(rng, 40, False, 3.0), True),
    ("toeplitz real indefinite", lambda rng: _toeplitz(rng, 40, False, 0.4), False),
    ("toeplitz complex definite", lambda rng: _toeplitz(rng, 40, True, 3.0), True),
    ("toeplitz complex indefinite", lambda rng: _toeplitz(rng, 40, True, 0.4), False),
    ("block toeplitz real definite", lambda rng: _block_toeplitz(rng, 3, 12), True),
    ("sparse F real indefinite", lambda rng: _sparse(rng, 30, False), False),
    ("sparse F complex indefinite", lambda rng: _sparse(rng, 30, True), False),
    ("F = 0 real indefinite", lambda rng: _dense_indefinite(rng, 25, False), False),
    ("F = 0 complex indefinite", lambda rng: _dense_indefinite(rng, 25, True), False),
]
IDS = [c[0] for c in CASES]


def build(rng, make):
    """(F, G, p, q, R) with R formed densely as the reference."""
    F, G, p, q = make(rng)
    return F, G, p, q, displaced(F, G, p, q)


def solve_residual(R, x, b):
    """max over columns of ‖R·x − b‖₁ / (‖R‖₁·‖x‖₁·n·ε), the scaled residual of a solve (below 30)."""
    n = R.shape[0]
    x = x.reshape(n, -1)
    r = np.linalg.norm(R @ x - np.reshape(b, (n, -1)), 1, axis=0)
    return float(np.max(r / (np.linalg.norm(R, 1) * np.linalg.norm(x, 1, axis=0) * n
                             * np.finfo(np.float64).eps)))
