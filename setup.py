# The extension quorvel._engine: the binding and the engine's own sources compiled into one
# module, so the installed package needs no libquorvel.so.  Metadata lives in pyproject.toml.
import os
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

# setuptools wants paths relative to this directory, the repository's root
here = Path(__file__).resolve().parent
engine = here / "engine"
if not (engine / "quorvel.h").is_file():
    raise RuntimeError(f"the engine's sources are expected in {engine}: "
                       "build from a full checkout of the repository")
# the exported transforms and the optimised engine, as in the CMake build (the files of its
# processor folders compile to nothing on the other processors)
kind = "optimised"
sources = ["python/src/_engine.cpp", "python/src/_forward.cpp", "python/src/_generators.cpp", "python/src/_solve.cpp"] + sorted(
    os.path.relpath(p, here).replace(os.sep, "/")
    for folder in ("transforms", "interface", "shared", "pivoted", "superfast", kind)
    for p in (engine / folder).rglob("*.cpp"))
# the floating-point flags of every build, from the one file that states them
fp_flags = (engine / "fp_flags.txt").read_text().split()

setup(
    ext_modules=[
        Pybind11Extension(
            "quorvel._engine",
            sources,
            include_dirs=[os.path.relpath(engine / d, here) for d in ("", "common", kind)]
            + ["/usr/include/kissfft"],  # the FFT template of pivoted/ and superfast/
            cxx_std=17,
            # results are promised bit for bit: no fused multiply-add, no reassociation
            extra_compile_args=fp_flags,
            # the quorvel_* functions visible in the module, for the gradient's ctypes calls
            define_macros=[("QUORVEL_BUILDING", None)],
        )
    ],
    cmdclass={"build_ext": build_ext},
    # not build/, which is the CMake build's folder
    options={"build": {"build_base": "build-python"}},
)
