"""Maximum-likelihood fit of a stationary Gaussian process over a grid of parameter pairs, as one
batch of factorizations (locally, or on a dask cluster with --cluster), and by the gradient.

The covariance of n equally spaced samples is the Toeplitz matrix R with first column
c(τ) = s·exp(−τ/ℓ) + ν·[τ = 0], two parameters (s, ℓ) and a fixed nugget ν.  The grid's
log-likelihoods −(yᵀR⁻¹y + log det R + n·log 2π)/2 are one batch call of
quorvel.toeplitz_loglik over the grid's first columns (one pass each, no factor kept), or on a
dask cluster quorvel.dask.gaussian_loglik over the blocks of their generators.

The gradient fit runs L-BFGS-B on θ = (log s, log ℓ) with l and dl/dc from
quorvel.toeplitz_loglik(c, y, grad=True), one pass each, and the chain rule
dl/dθ_j = Σ_k dl/dc_k · dc_k/dθ_j; it reaches the grid's optimum in about a dozen evaluations
where the grid takes a thousand.  python/examples/gp_fit_torch.py is the same fit in PyTorch.

    PYTHONPATH=build/python /usr/bin/python3 python/examples/gp_fit.py [--n 256] [--cluster]
"""

import argparse

import numpy as np
import scipy.optimize

import quorvel

NUGGET = 1e-2


def covariances(s, ell, n):
    """First columns c(τ), τ = 0..n−1, for each pair (s, ℓ): shape (pairs, n)."""
    tau = np.arange(n)
    c = s[:, None] * np.exp(-tau / ell[:, None])
    c[:, 0] += NUGGET
    return c


def fit(y, s, ell, cluster=False):
    """The log-likelihood at every pair (s[k], ell[k]), as one batch, locally or on a cluster."""
    c = covariances(s, ell, len(y))
    if not cluster:
        return quorvel.toeplitz_loglik(c, y)
    import dask.array as da
    import distributed

    from quorvel import dask as on_dask

    # every listener on the loopback address, the HTTP servers included
    with distributed.LocalCluster(n_workers=4, threads_per_worker=2, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0") as cl, \
            distributed.Client(cl):
        F, G, p, q = on_dask.toeplitz_generator(da.from_array(c, chunks=(100, -1)))
        return on_dask.gaussian_loglik(F, G, p, q, y).compute()


GRID = (np.logspace(-0.5, 1, 40), np.logspace(0, 2, 25))  # s and ℓ: 1000 pairs
TRUTH = (2.0, 10.0)
START = (1.0, 3.0)


def sample(n, truth=TRUTH, seed=0):
    """n samples of the process with parameters (s, ℓ)."""
    R = covariances(np.array([truth[0]]), np.array([truth[1]]), n)[0]
    R = R[np.abs(np.subtract.outer(np.arange(n), np.arange(n)))]
    return np.linalg.cholesky(R) @ np.random.default_rng(seed).standard_normal(n)


def grid_fit(y, cluster=False):
    """((s, ℓ), l, evaluations) at the grid's maximum."""
    S, ELL = np.meshgrid(*GRID)
    ll = fit(y, S.ravel(), ELL.ravel(), cluster=cluster)
    k = int(np.argmax(ll))
    return (S.flat[k], ELL.flat[k]), ll[k], ll.size


def covariance_gradient(theta, n):
    """c(τ) for θ = (log s, log ℓ), and dc/dθ (2 × n): dc/dlog s = s·e^(−τ/ℓ), dc/dlog ℓ =
    s·e^(−τ/ℓ)·τ/ℓ."""
    s, ell = np.exp(theta)
    tau = np.arange(n)
    k = s * np.exp(-tau / ell)
    c = k.copy()
    c[0] += NUGGET
    return c, np.stack([k, k * tau / ell])


def gradient_fit(y, start=START):
    """((s, ℓ), l, evaluations) at the maximum found by L-BFGS-B from `start`."""
    evaluations = 0

    def objective(theta):
        nonlocal evaluations
        evaluations += 1
        c, dc_dtheta = covariance_gradient(theta, len(y))
        l, dl_dc, _ = quorvel.toeplitz_loglik(c, y, grad=True)
        dl_dtheta = dc_dtheta @ dl_dc  # dl/dθ_j = Σ_k dl/dc_k · dc_k/dθ_j
        return -l, -dl_dtheta

    result = scipy.optimize.minimize(objective, np.log(start), jac=True, method="L-BFGS-B")
    return tuple(np.exp(result.x)), -result.fun, evaluations


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=256)
    parser.add_argument("--cluster", action="store_true")
    args = parser.parse_args()
    y = sample(args.n)
    print(f"data drawn with s = {TRUTH[0]}, ℓ = {TRUTH[1]}")
    (s, ell), l, count = grid_fit(y, cluster=args.cluster)
    print(f"grid:     maximum of the log-likelihood {l:.2f} at s = {s:.3g}, ℓ = {ell:.3g} "
          f"({count} evaluations)")
    (s, ell), l, count = gradient_fit(y)
    print(f"gradient: maximum of the log-likelihood {l:.2f} at s = {s:.3g}, ℓ = {ell:.3g} "
          f"({count} evaluations of l and dl/dc, from s = {START[0]}, ℓ = {START[1]})")


if __name__ == "__main__":
    main()
