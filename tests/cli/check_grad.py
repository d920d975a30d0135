"""Holds the dl/dc that 'ldlgs loglik C Y --grad FILE' wrote against central differences of the
dense log-likelihood, summed over the columns of Y: a .npy file of shape (n,) as numpy.load
reads it, a .mat file holding the variable grad, or a Matrix Market array file (n x 1); complex
exactly when C or Y is, dl/dRe c_j + i dl/dIm c_j (j >= 1; dl/dc_0 real).  Accepts a relative
error below 1e-6.

    python3 check_grad.py C.mtx Y.mtx grad.npy|grad.mat|grad.mtx
"""
import sys

import numpy as np
import scipy.io
import scipy.linalg

c = np.asarray(scipy.io.mmread(sys.argv[1])).ravel()
Y = np.asarray(scipy.io.mmread(sys.argv[2]))
path = sys.argv[3]
if path.endswith(".npy"):
    g = np.load(path)
    assert g.shape == (c.size,), g.shape
elif path.endswith(".mat"):
    g = scipy.io.loadmat(path)["grad"].ravel()
else:
    g = np.asarray(scipy.io.mmread(path)).ravel()
cx = np.iscomplexobj(c) or np.iscomplexobj(Y)
assert np.iscomplexobj(g) == cx, g.dtype
n = c.size


def loglik(c):
    T = scipy.linalg.toeplitz(c, np.conj(c))
    sign, logdet = np.linalg.slogdet(T)
    assert sign.real > 0
    q = np.real(np.sum(np.conj(Y) * np.linalg.solve(T, Y)))
    k = Y.shape[1]
    if cx:
        return -(q + k * logdet + k * n * np.log(np.pi))
    return -0.5 * (q + k * logdet + k * n * np.log(2 * np.pi))


def difference(c, e, h):
    return (loglik(c + h * e) - loglik(c - h * e)) / (2 * h)


expected = np.zeros(n, dtype=complex if cx else float)
for j in range(n):
    e = np.zeros(n, dtype=complex if cx else float)
    e[j] = 1.0
    h = 1e-6 * max(1.0, abs(c[j]))
    expected[j] = difference(c.astype(expected.dtype), e, h)
    if cx and j > 0:
        expected[j] += 1j * difference(c.astype(complex), 1j * e, h)
err = np.linalg.norm(g - expected) / np.linalg.norm(expected)
print(f"relative error {err:.3g}")
sys.exit(0 if err < 1e-6 else 1)
