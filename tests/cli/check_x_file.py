"""Holds the x that 'ldlgs solve --toeplitz C B --x FILE' wrote in a binary format against the
Toeplitz matrix of the first column C: a .npy file as numpy.load reads it, a .mat file holding
the variable x as scipy.io.loadmat reads it, with the shape of B, complex exactly when C or B is,
and every column with ||T x - b||_2 / (||T||_F ||x||_2 n eps) below 30.

    python3 check_x_file.py C.mtx B.mtx x.npy|x.mat
"""
import sys

import numpy as np
import scipy.io
import scipy.linalg

c = scipy.io.mmread(sys.argv[1]).ravel()
B = np.asarray(scipy.io.mmread(sys.argv[2]))
path = sys.argv[3]
x = np.load(path) if path.endswith(".npy") else scipy.io.loadmat(path)["x"]
T = scipy.linalg.toeplitz(c, np.conj(c))
n = c.size
assert x.shape == B.shape, (x.shape, B.shape)
complex_expected = np.iscomplexobj(c) or np.iscomplexobj(B)
assert x.dtype == (np.complex128 if complex_expected else np.float64), x.dtype
res = max(np.linalg.norm(T @ x[:, j] - B[:, j])
          / (np.linalg.norm(T) * np.linalg.norm(x[:, j]) * n * np.finfo(float).eps)
          for j in range(B.shape[1]))
print(f"scaled residual {res:.3g}")
sys.exit(0 if res < 30 else 1)
