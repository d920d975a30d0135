"""Holds L.npy and d.npy written by ldlgs against the Toeplitz matrix of the first column C:
NumPy reads them as they stand, with the shapes and dtypes of the factor, and
L·diag(d)·Lᴴ reproduces T to rounding.

    python3 check_npy.py C.mtx L.npy d.npy
"""
import sys

import numpy as np
import scipy.io
import scipy.linalg

c = scipy.io.mmread(sys.argv[1]).ravel()
L = np.load(sys.argv[2])
d = np.load(sys.argv[3])
n = c.size
T = scipy.linalg.toeplitz(c, np.conj(c))
assert L.shape == (n, n) and d.shape == (n,), (L.shape, d.shape)
assert L.dtype == (np.complex128 if np.iscomplexobj(c) else np.float64), L.dtype
assert d.dtype == np.float64 and set(d.ravel()) <= {1.0, -1.0}
R = (L * d.ravel()) @ L.conj().T
res = np.linalg.norm(R - T) / (n * np.linalg.norm(T) * np.finfo(float).eps)
print(f"scaled residual {res:.3g}")
sys.exit(0 if res < 30 else 1)
