"""The README's Gaussian-process example: the log-likelihoods of a batch of Toeplitz covariances
equal the dense ones."""

import sys
from pathlib import Path

import numpy as np
import scipy.linalg

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python" / "examples"))
import gp_fit  # noqa: E402


def test_batch_log_likelihoods_equal_the_dense_ones(rng):
    n = 48
    y = rng.standard_normal(n)
    s = np.array([0.5, 2.0, 4.0])
    ell = np.array([1.0, 10.0, 30.0])
    got = gp_fit.fit(y, s, ell)
    for k, c in enumerate(gp_fit.covariances(s, ell, n)):
        R = scipy.linalg.toeplitz(c)
        sign, logdet = np.linalg.slogdet(R)
        expected = -0.5 * (y @ np.linalg.solve(R, y) + logdet + n * np.log(2 * np.pi))
        assert sign == 1 and abs(got[k] - expected) <= 1e-10 * abs(expected)
