"""Maximum-likelihood fit of a stationary Gaussian process over a grid of parameter pairs, as one
batch of factorizations: locally, or on a dask cluster with --cluster.

The covariance of n equally spaced samples is the Toeplitz matrix R with first column
c(τ) = s·exp(−τ/ℓ) + ν·[τ = 0], two parameters (s, ℓ) and a fixed nugget ν.  The log-likelihood
−(yᵀR⁻¹y + log det R + n·log 2π)/2 comes from one factorization of the bordered matrix

    M = [[R, y], [yᵀ, 0]],

whose first n pivots are those of R (log det R = Σ log |L(i,i)|²) and whose last pivot is −yᵀR⁻¹y.
With F = the down-shift with its last row emptied, M − F·M·Fᵀ = G·J·Gᵀ for G = [a, (u+e)/√2 |
b, (u−e)/√2], [a b] the Toeplitz generator of R, u = (y, 0) and e the last unit vector.

    PYTHONPATH=build/python /usr/bin/python3 python/examples/gp_fit.py [--n 256] [--cluster]
"""

import argparse

import numpy as np
import scipy.sparse as sp

import quorvel

NUGGET = 1e-2


def covariances(s, ell, n):
    """First columns c(τ), τ = 0..n−1, for each pair (s, ℓ): shape (pairs, n)."""
    tau = np.arange(n)
    c = s[:, None] * np.exp(-tau / ell[:, None])
    c[:, 0] += NUGGET
    return c


def bordered(c, y):
    """(F, G, 2, 2) of [[R_k, y], [yᵀ, 0]] for every first column c[k] of R_k."""
    n = c.shape[-1]
    _, T, _, _ = quorvel.toeplitz_generator(c)
    u = np.r_[y, 0.0]
    e = np.zeros(n + 1)
    e[n] = 1.0
    G = np.zeros(c.shape[:-1] + (n + 1, 4))
    G[..., :n, 0], G[..., :n, 2] = T[..., 0], T[..., 1]
    G[..., 1], G[..., 3] = (u + e) / np.sqrt(2), (u - e) / np.sqrt(2)
    F = sp.csr_array(sp.diags([np.r_[np.ones(n - 1), 0.0]], [-1], shape=(n + 1, n + 1)))
    return F, G, 2, 2


def loglik_from_factor(L):
    """−(yᵀR⁻¹y + log det R + n·log 2π)/2 from the factors of the bordered matrices."""
    pivots = np.abs(np.diagonal(L, axis1=-2, axis2=-1)) ** 2
    n = pivots.shape[-1] - 1
    return -0.5 * (pivots[..., n] + np.log(pivots[..., :n]).sum(axis=-1) + n * np.log(2 * np.pi))


def fit(y, s, ell, cluster=False):
    """The log-likelihood at every pair (s[k], ell[k]), as one batch, locally or on a cluster."""
    F, G, p, q = bordered(covariances(s, ell, len(y)), y)
    if not cluster:
        L, d = quorvel.ldl_gs(F, G, p, q)
        return loglik_from_factor(L)
    import dask.array as da
    import distributed

    from quorvel import dask as on_dask

    # every listener on the loopback address, the HTTP servers included
    with distributed.LocalCluster(n_workers=4, threads_per_worker=2, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0") as c, distributed.Client(c):
        L, d = on_dask.ldl_gs(F, da.from_array(G, chunks=(100, -1, -1)), p, q)
        return L.map_blocks(loglik_from_factor, drop_axis=[1, 2], dtype=float).compute()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=256)
    parser.add_argument("--cluster", action="store_true")
    args = parser.parse_args()
    rng = np.random.default_rng(0)
    truth = (2.0, 10.0)
    R = covariances(np.array([truth[0]]), np.array([truth[1]]), args.n)[0]
    R = R[np.abs(np.subtract.outer(np.arange(args.n), np.arange(args.n)))]
    y = np.linalg.cholesky(R) @ rng.standard_normal(args.n)
    S, ELL = np.meshgrid(np.logspace(-0.5, 1, 40), np.logspace(0, 2, 25))  # 1000 pairs
    ll = fit(y, S.ravel(), ELL.ravel(), cluster=args.cluster)
    k = int(np.argmax(ll))
    print(f"maximum of the log-likelihood {ll[k]:.2f} at s = {S.flat[k]:.3g}, ℓ = {ELL.flat[k]:.3g} "
          f"(data drawn with s = {truth[0]}, ℓ = {truth[1]})")


if __name__ == "__main__":
    main()
