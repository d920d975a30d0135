"""Shared references: the matrix a generator stands for, and the scaled residual of a factor."""

import numpy as np
import pytest
import scipy.sparse as sp

EPS = np.finfo(np.float64).eps


def displaced(F, G, p, q):
    """R = Σ_k F^k·G·J·Gᴴ·(Fᴴ)^k, formed densely (the sum ends: a strictly lower F is nilpotent)."""
    F = F.toarray() if sp.issparse(F) else np.asarray(F)
    G = np.asarray(G)
    J = np.diag(np.r_[np.ones(p), -np.ones(q)])
    term = G @ J @ G.conj().T
    R = term.copy()
    for _ in range(F.shape[0]):
        term = F @ term @ F.conj().T
        R = R + term
    return R


def scaled_residual(L, d, R):
    """‖L·diag(d)·Lᴴ − R‖₁ / (n·max(‖R‖₁, ‖|L|·|L|ᴴ‖₁)·ε), to be held below 30.

    For a definite R, ‖|L|·|L|ᴴ‖ is ‖R‖ up to a small factor and this is the usual Cholesky
    residual.  An indefinite R can have leading minors close to singular, and then L grows
    beyond R (by a factor of thousands in random cases); the rounding errors of any LDLᴴ
    factorization scale with |L|·|L|ᴴ, not with R.
    """
    n = R.shape[0]
    E = (L * d) @ L.conj().T - R
    scale = max(np.linalg.norm(R, 1), np.linalg.norm(np.abs(L) @ np.abs(L).T, 1))
    return np.linalg.norm(E, 1) / (n * scale * EPS)


def random_lower(rng, n, density, complex_=False):
    """A random strictly lower triangular CSR operator, its entries stored in shuffled order per row."""
    A = np.tril(rng.standard_normal((n, n)), -1) * (rng.random((n, n)) < density)
    # a full subdiagonal: with empty leading rows of F the leading block of R would be
    # G·J·Gᴴ there, of rank p + q at most, and its minors exactly singular
    A[np.arange(1, n), np.arange(n - 1)] = rng.uniform(0.5, 1.0, n - 1)
    if complex_:
        A = A * np.exp(2j * np.pi * rng.random((n, n)))
    F = sp.csr_array(A / max(1.0, np.abs(A).sum(axis=1).max()))  # ‖F‖∞ <= 1 keeps R tame
    for j in range(n):
        lo, hi = F.indptr[j], F.indptr[j + 1]
        order = lo + rng.permutation(hi - lo)
        F.indices[lo:hi], F.data[lo:hi] = F.indices[order].copy(), F.data[order].copy()
    F.has_sorted_indices = False
    return F


@pytest.fixture
def rng():
    return np.random.default_rng(20261222)
