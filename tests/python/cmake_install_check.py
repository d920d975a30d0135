"""cmake --install into a fresh prefix, and the installed package imports and runs from there with
no LD_LIBRARY_PATH: its extension finds the installed libquorvel through its own rpath.

Usage: cmake_install_check.py CMAKE BUILD_DIR WORK_DIR PACKAGE_SUBDIR
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

CHECK = """
import quorvel, numpy as np
L, d = quorvel.ldl_gs(*quorvel.toeplitz_generator([2.0, 1.0, 0.5]))
assert np.all(d == 1)
print(quorvel.__file__)
"""


def main(cmake, build, work, subdir):
    prefix = Path(work) / "prefix"
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    env["PYTHONPATH"] = str(prefix / subdir)
    where = subprocess.run([sys.executable, "-c", CHECK], env=env, check=True, cwd="/",
                           capture_output=True, text=True).stdout.strip()
    assert Path(where).is_relative_to(prefix), f"imported {where}, not the installed package"
    print("installed package at", where, "runs without LD_LIBRARY_PATH")


if __name__ == "__main__":
    main(*sys.argv[1:])
