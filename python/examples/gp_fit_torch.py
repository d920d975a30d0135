"""Maximum-likelihood fit of a stationary Gaussian process in PyTorch: torch.optim.LBFGS on the
log-parameters, the log-likelihood and its gradient from quorvel.torch.toeplitz_loglik.

The model is that of gp_fit.py, c(τ) = s·exp(−τ/ℓ) + ν·[τ = 0]; c is built from θ = (log s, log ℓ)
with torch operations, so autograd carries dl/dc (one pass of the package) back to dl/dθ.

    PYTHONPATH=build/python /usr/bin/python3 python/examples/gp_fit_torch.py [--n 256]
"""

import argparse

import numpy as np
import torch

import quorvel.torch
from gp_fit import NUGGET, START, TRUTH, sample


def covariance(theta, n):
    """c(τ), τ = 0..n−1, for θ = (log s, log ℓ), differentiable in θ."""
    s, ell = theta.exp()
    tau = torch.arange(n, dtype=torch.float64)
    return s * torch.exp(-tau / ell) + NUGGET * (tau == 0)


def fit(y, start=START):
    """((s, ℓ), l, evaluations) at the maximum found by L-BFGS from `start`."""
    y = torch.as_tensor(y, dtype=torch.float64)
    theta = torch.tensor(np.log(start), requires_grad=True)
    optimizer = torch.optim.LBFGS([theta], max_iter=200, tolerance_grad=1e-7,
                                  tolerance_change=1e-12, line_search_fn="strong_wolfe")
    evaluations = 0

    def closure():
        nonlocal evaluations
        evaluations += 1
        optimizer.zero_grad()
        loss = -quorvel.torch.toeplitz_loglik(covariance(theta, len(y)), y)
        loss.backward()
        return loss

    optimizer.step(closure)
    with torch.no_grad():
        l = float(quorvel.torch.toeplitz_loglik(covariance(theta, len(y)), y))
    return tuple(theta.detach().exp().tolist()), l, evaluations


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=256)
    args = parser.parse_args()
    (s, ell), l, count = fit(sample(args.n))
    print(f"maximum of the log-likelihood {l:.2f} at s = {s:.3g}, ℓ = {ell:.3g} ({count} evaluations "
          f"of l and dl/dc, from s = {START[0]}, ℓ = {START[1]}; data drawn with s = {TRUTH[0]}, "
          f"ℓ = {TRUTH[1]})")


if __name__ == "__main__":
    main()
