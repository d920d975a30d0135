"""pip builds and installs the package offline, and the installed engine computes the same bits.

Usage: pip_install_check.py SOURCE_ROOT WORK_DIR BUILD_TREE_PYTHONPATH

The python/ and engine/ folders and the root's pyproject.toml and setup.py are copied to WORK_DIR
first, since setuptools builds in the
source tree; the checkout stays clean and may be read-only.  The package is installed with
pip install --no-build-isolation --no-index --no-deps --target, then fixed real and complex
factorizations are run through the installed package and through the build tree's, on one thread
and on four: the setup.py build compiles the engine itself, and must keep every rounding of the
CMake build on every path (the general product, the unfused wide passes, the streamed sweep, the
phases).
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

FIXTURE = r"""
import hashlib, os, sys
import numpy as np, scipy.sparse as sp, quorvel
quorvel.set_threads(int(os.environ["FIXTURE_THREADS"]))
rng = np.random.default_rng(7)
h = hashlib.sha256()
def add(F, G, p, q):
    L, d = quorvel.ldl_gs(F, G, p, q)
    h.update(L.tobytes()); h.update(d.tobytes())
# a general strictly lower F: the product through its rows
n = 40
A = np.tril(rng.standard_normal((n, n)), -1) * (rng.random((n, n)) < 0.2) / 4
A[np.arange(1, n), np.arange(n - 1)] = 0.5
add(sp.csr_array(A), rng.standard_normal((n, 4)), 2, 2)
add(sp.csr_array(A * (1 + 1j)), rng.standard_normal((n, 4)) + 1j * rng.standard_normal((n, 4)), 2, 2)
# a generator wider than the fused passes take: one pass per transform
n = 60
G = rng.standard_normal((n, 600)); G[:, 0] += 40.0
add(sp.csr_array(np.eye(n, k=-1) * 0.5), G, 300, 300)
# Toeplitz matrices through the down-shift, large enough for the streamed sweep into L and, with
# more than one thread, for the phases on several threads
n = 2100
Z = sp.csr_array(sp.eye(n, k=-1))
k = np.arange(n)
for t in (1.0 / (k + 1), np.exp(1j * k) / (k + 1)):
    G = np.stack([t, np.concatenate([[0], t[1:]])], axis=1) / np.sqrt(t[0].real)
    add(Z, G, 1, 1)
print(quorvel.__file__)
print(h.hexdigest())
"""


def run_fixture(pythonpath, threads):
    env = dict(os.environ, PYTHONPATH=str(pythonpath), PYTHONDONTWRITEBYTECODE="1",
               FIXTURE_THREADS=threads)
    out = subprocess.run([sys.executable, "-c", FIXTURE], env=env, check=True,
                         capture_output=True, text=True, cwd="/").stdout.split()
    return Path(out[0]), out[1]


def main(source_root, work, build_tree):
    source_root, work = Path(source_root), Path(work)
    shutil.rmtree(work, ignore_errors=True)
    ignore = shutil.ignore_patterns("build", "*.egg-info", "__pycache__")
    for folder in ("python", "engine"):
        shutil.copytree(source_root / folder, work / "src" / folder, ignore=ignore)
    for name in ("pyproject.toml", "setup.py"):
        shutil.copy2(source_root / name, work / "src" / name)
    target = work / "target"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--disable-pip-version-check",
                    "--root-user-action=ignore",
                    "--no-build-isolation", "--no-index", "--no-deps", "--target", str(target),
                    str(work / "src")], check=True)

    for name in ("__init__.py", "__init__.pyi", "_engine.pyi", "dask.py", "dask.pyi", "py.typed"):
        assert (target / "quorvel" / name).is_file(), f"{name} not installed"
    for threads in ("1", "4"):
        where, installed = run_fixture(target, threads)
        assert target in where.parents, f"imported {where}, not the installed package"
        _, built = run_fixture(build_tree, threads)
        assert installed == built, \
            f"the pip build and the CMake build differ in the last bits ({threads} threads)"
    print("pip install into", target, "ok; bits equal to the build tree's")


if __name__ == "__main__":
    main(*sys.argv[1:])
