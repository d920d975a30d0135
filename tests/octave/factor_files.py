"""L, d = quorvel.ldl_gs(F, G, p, q [, m]) for Matrix Market files, for the Octave comparison.

    factor_files.py F.mtx G.mtx P Q M|- L.mtx d.mtx

L and d are written as Matrix Market `array` files, each value in its shortest form that reads
back to the same double (Python's repr).
"""

import sys

import numpy as np
import scipy.io
import scipy.sparse as sp

import quorvel


def write_array(path, A):
    A = np.asarray(A)
    if A.ndim == 1:
        A = A[:, None]
    complex_field = np.iscomplexobj(A)
    with open(path, "w") as out:
        out.write(f"%%MatrixMarket matrix array {'complex' if complex_field else 'real'} general\n")
        out.write(f"{A.shape[0]} {A.shape[1]}\n")
        for x in A.flatten(order="F"):
            out.write(f"{repr(float(x.real))} {repr(float(x.imag))}\n" if complex_field
                      else f"{repr(float(x))}\n")


def main(F_path, G_path, p, q, m, L_path, d_path):
    F = sp.csr_array(scipy.io.mmread(F_path))
    G = np.asarray(scipy.io.mmread(G_path))
    L, d = quorvel.ldl_gs(F, G, int(p), int(q), None if m == "-" else int(m))
    write_array(L_path, L)
    write_array(d_path, d)


if __name__ == "__main__":
    main(*sys.argv[1:])
