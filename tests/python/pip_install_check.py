"""pip builds and installs the package offline, and the installed engine computes the same bits.

Usage: pip_install_check.py SOURCE_ROOT WORK_DIR BUILD_TREE_PYTHONPATH

The python/ and engine/ folders and the root's pyproject.toml and setup.py are copied to WORK_DIR
first, since setuptools builds in the
source tree; the checkout stays clean and may be read-only.  The package is installed with
pip install --no-build-isolation --no-index --no-deps --target, then a fixed real and complex
factorization is run once through the installed package and once through the build tree's: the
setup.py build compiles the engine itself, and must keep every rounding of the CMake build.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

FIXTURE = r"""
import hashlib, sys
import numpy as np, scipy.sparse as sp, quorvel
rng = np.random.default_rng(7)
n = 40
A = np.tril(rng.standard_normal((n, n)), -1) * (rng.random((n, n)) < 0.2) / 4
A[np.arange(1, n), np.arange(n - 1)] = 0.5
h = hashlib.sha256()
for F, G in ((sp.csr_array(A), rng.standard_normal((n, 4))),
             (sp.csr_array(A * (1 + 1j)), rng.standard_normal((n, 4)) + 1j * rng.standard_normal((n, 4)))):
    L, d = quorvel.ldl_gs(F, G, 2, 2)
    h.update(L.tobytes()); h.update(d.tobytes())
print(quorvel.__file__)
print(h.hexdigest())
"""


def run_fixture(pythonpath):
    env = dict(os.environ, PYTHONPATH=str(pythonpath), PYTHONDONTWRITEBYTECODE="1")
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
    where, installed = run_fixture(target)
    assert target in where.parents, f"imported {where}, not the installed package"
    _, built = run_fixture(build_tree)
    assert installed == built, "the pip build and the CMake build differ in the last bits"
    print("pip install into", target, "ok; bits equal to the build tree's")


if __name__ == "__main__":
    main(*sys.argv[1:])
