"""Writes Matrix Market files as .npy files for ldlgs to read: in C order, or with --fortran in
Fortran order; a column as a 1-D array, as NumPy keeps a vector.

    python3 to_npy.py A.mtx A.npy [B.mtx B.npy ...] [--fortran]
"""
import sys

import numpy as np
import scipy.io
import scipy.sparse

args = [a for a in sys.argv[1:] if a != "--fortran"]
fortran = "--fortran" in sys.argv
for source, target in zip(args[0::2], args[1::2]):
    a = scipy.io.mmread(source)
    a = a.toarray() if scipy.sparse.issparse(a) else np.asarray(a)
    if a.ndim == 2 and a.shape[1] == 1:
        a = a.ravel()
    np.save(target, np.asfortranarray(a) if fortran else np.ascontiguousarray(a))
