"""Writes the inputs of every case of the table: raw arrays for the runners in C++ and Octave,
F.mtx and G.npy for the command-line tool and the Python package.

    generate.py CASES.json WORK REFERENCE

Per case, WORK/inputs/NAME/ holds shape.txt ("n w F_complex G_complex inputs p q m", the scalars
in the shortest form that reads back the same), F_counts.i32, F_cols.i32 (1-based), F_re.f64 [F_im.f64],
G_re.f64 [G_im.f64] (column-major, little-endian), F.mtx and G.npy.  The generators of Toeplitz
and block Toeplitz matrices are the library's, run by REFERENCE (agree_reference generate).
"""

import json
import os
import shutil
import subprocess
import sys

import numpy as np


def shift(n, k=1):
    """The down-shift by k: ones at (j, j-k)."""
    A = np.zeros((n, n))
    A[np.arange(k, n), np.arange(n - k)] = 1.0
    return A


def random_lower(n, seed, band=None, complex_=False):
    """A strictly lower operator with a full subdiagonal (so that no leading block of R has a rank
    below its order), entries within `band` diagonals if given, ||F||_inf <= 1."""
    rng = np.random.default_rng(seed)
    A = np.tril(rng.standard_normal((n, n)), -1) * (rng.random((n, n)) < 0.5)
    if band is not None:
        A = np.tril(A, -1) - np.tril(A, -band - 1)
    A[np.arange(1, n), np.arange(n - 1)] = rng.uniform(0.5, 1.0, n - 1)
    if complex_:
        A = A * np.exp(2j * np.pi * rng.random((n, n))) * (A != 0)
    return A / max(1.0, np.abs(A).sum(axis=1).max())


def operator(given):
    """F as the table describes it, dense."""
    if "shift" in given:
        A = shift(given["shift"], given.get("by", 1)).astype(complex if given.get("complex") else float)
    elif "banded" in given:
        A = random_lower(given["banded"], given["seed"], given["b"], given.get("complex", False))
    else:
        A = random_lower(given["csr"], given["seed"], None, given.get("complex", False))
    if "diagonal" in given:
        row, value = given["diagonal"]
        A[row, row] = value
    if "value" in given:
        row, col, value = given["value"]
        A[row, col] = float(value)  # "inf" and "nan" as JSON strings
    return A


def write(path, array, dtype):
    """Raw little-endian values."""
    np.ascontiguousarray(array, dtype=np.dtype(dtype).newbyteorder("<")).tofile(path)


def library_generator(reference, folder, given):
    """G and the order of F's shift from the library's generators (agree_reference generate)."""
    if "toeplitz" in given:
        c = np.array([complex(*x) if isinstance(x, list) else x for x in given["toeplitz"]])
        complex_ = np.iscomplexobj(c)
        what, K, n = "toeplitz", 1, c.size
        raw = np.column_stack([c.real, c.imag]).ravel() if complex_ else c
    else:
        T = np.array(given["block_toeplitz"], dtype=float)
        complex_ = False
        what, K, n = "block", T.shape[0], T.shape[1]
        raw = T.ravel(order="F")
    write(os.path.join(folder, "T.f64"), raw, "f8")
    subprocess.run([reference, "generate", folder, what, str(K), str(n), str(int(complex_))],
                   check=True)
    width = 2 * K
    re = np.fromfile(os.path.join(folder, "G_re.f64"), dtype="<f8").reshape((n, width), order="F")
    G = re
    if complex_:
        im = np.fromfile(os.path.join(folder, "G_im.f64"), dtype="<f8").reshape((n, width), order="F")
        G = re + 1j * im
    return shift(n, K), G


def generator(given):
    """G as the table describes it: given rows, or random with a leading first column."""
    if "rows" in given:
        return np.array(given["rows"], dtype=float)
    n, w = given["random"]
    rng = np.random.default_rng(given["seed"])
    G = rng.standard_normal((n, w))
    if given.get("complex"):
        G = G + 1j * rng.standard_normal((n, w))
    G[:, 0] *= given.get("lead", 1.0)
    if "nan" in given:
        r, c = given["nan"][:2]
        if given["nan"][2:] == ["imag"]:
            G[r, c] = complex(G[r, c].real, np.nan)
        else:
            G[r, c] = np.nan
    return G


def shortest(x):
    """The shortest text that reads back to the same double."""
    return repr(float(x))


def write_case(folder, case, F, G):
    """Every file of one case (see the top of this file)."""
    n = F.shape[0]
    F_complex, G_complex = np.iscomplexobj(F), np.iscomplexobj(G)
    rows, cols = np.nonzero(F)  # row by row, columns ascending: the order every front end keeps
    values = F[rows, cols]
    inputs = 5 if "m" in case else 4
    m = case.get("m", n)
    with open(os.path.join(folder, "shape.txt"), "w") as out:
        out.write(f"{n} {G.shape[1]} {int(F_complex)} {int(G_complex)} {inputs} "
                  f"{shortest(case['p'])} {shortest(case['q'])} {shortest(m)}\n")
    write(os.path.join(folder, "F_counts.i32"), np.bincount(rows, minlength=n), "i4")
    write(os.path.join(folder, "F_cols.i32"), cols + 1, "i4")
    write(os.path.join(folder, "F_re.f64"), values.real, "f8")
    if F_complex:
        write(os.path.join(folder, "F_im.f64"), values.imag, "f8")
    write(os.path.join(folder, "G_re.f64"), G.real.ravel(order="F"), "f8")
    if G_complex:
        write(os.path.join(folder, "G_im.f64"), G.imag.ravel(order="F"), "f8")
    with open(os.path.join(folder, "F.mtx"), "w") as out:
        field = "complex" if F_complex else "real"
        out.write(f"%%MatrixMarket matrix coordinate {field} general\n{n} {n} {rows.size}\n")
        for r, c, v in zip(rows, cols, values):
            text = f"{shortest(v.real)} {shortest(v.imag)}" if F_complex else shortest(v)
            out.write(f"{r + 1} {c + 1} {text}\n")
    np.save(os.path.join(folder, "G.npy"), G)


def main(cases_path, work, reference):
    """The inputs of every case, and the list of their names in the order of the table."""
    with open(cases_path) as f:
        cases = json.load(f)["cases"]
    shutil.rmtree(os.path.join(work, "inputs"), ignore_errors=True)
    for case in cases:
        folder = os.path.join(work, "inputs", case["name"])
        os.makedirs(folder, exist_ok=True)
        if "toeplitz" in case["G"] or "block_toeplitz" in case["G"]:
            F, G = library_generator(reference, folder, case["G"])
        else:
            F, G = operator(case["F"]), generator(case["G"])
        write_case(folder, case, F, G)
    with open(os.path.join(work, "inputs", "names.txt"), "w") as out:
        out.write("".join(case["name"] + "\n" for case in cases))


if __name__ == "__main__":
    main(*sys.argv[1:])
