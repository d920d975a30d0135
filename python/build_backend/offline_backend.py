"""The package's build backend: setuptools' own, once it is sure that nothing needs downloading.

quorvel builds with the interpreter's own setuptools and pybind11 and runs with its own NumPy and
SciPy (Debian: python3-setuptools python3-pybind11 python3-numpy python3-scipy).  pyproject.toml
declares no build requirements, so an isolated build (pip without --no-build-isolation) has none
installed and stops here with the remedy, instead of pip fetching them from an index; and a
missing NumPy or SciPy stops the build before pip would go looking for them.
"""

import importlib.util
import sys

_NEEDED = {"setuptools": "python3-setuptools", "pybind11": "python3-pybind11",
           "numpy": "python3-numpy", "scipy": "python3-scipy"}

_missing = [name for name in _NEEDED if importlib.util.find_spec(name) is None]
# pip builds in a fresh environment of its own unless told not to: say so, it is the usual case
_isolated = any("pip-build-env" in entry for entry in sys.path)
if _missing and _isolated:
    raise SystemExit(
        "quorvel builds offline, with the setuptools and pybind11 of the environment it goes into,\n"
        "  but pip is building it in an isolated environment, which has none of them and would\n"
        "  download them: run `pip install --no-build-isolation --no-index .` instead."
    )
if _missing:
    raise SystemExit(
        f"quorvel builds offline: {sys.executable} cannot import {', '.join(_missing)}.\n"
        "  Use an interpreter that has them (Debian: apt-get install "
        f"{' '.join(_NEEDED[m] for m in _missing)}; /usr/bin/python3 where another python3 comes "
        "first on PATH),\n"
        "  an environment made with `/usr/bin/python3 -m venv --system-site-packages DIR`, and\n"
        "  `DIR/bin/pip install --no-build-isolation --no-index .` (an isolated build has none of "
        "them, and nothing is downloaded)."
    )

from setuptools.build_meta import *  # noqa: E402,F401,F403  (the hooks pip calls)
