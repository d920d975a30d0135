"""Argument checks shared by the package's functions: integers, number arrays, their dtypes."""

import operator

import numpy as np

# the engine's dimensions are 32-bit: n and the stored entries of F signed, n·(p+q) and n·m unsigned
INT32_MAX = 2**31 - 1
UINT32_MAX = 2**32 - 1


def integer(value, name, least):
    """value as a Python int >= least (None: any); bool is refused (True is not a size)."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, got {type(value).__name__} {value}")
    try:
        v = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}") from None
    if least is not None and v < least:
        raise ValueError(f"{name} must be at least {least}, got {v}")
    return v


def number_array(value, name):
    """value as an ndarray of numbers, refusing what would be silently misread.

    A masked array would lose its mask, and a long double array would be rounded to double
    precision, the only precision the engine computes in: both are TypeErrors naming the remedy.
    """
    if np.ma.isMaskedArray(value):
        raise TypeError(f"{name} is a masked array, and the mask would be ignored: pass "
                        f"{name}.filled(value) or the array's data instead")
    a = np.asarray(value)
    if a.dtype.kind not in "biufc":
        raise TypeError(f"{name} must hold real or complex numbers, got dtype {a.dtype}")
    if a.dtype.itemsize > (16 if a.dtype.kind == "c" else 8):  # long double, as real or complex
        raise TypeError(f"{name} has dtype {a.dtype}, but the computation is in double precision: "
                        f"pass {name}.astype(np.float64) (or complex128) to accept the rounding")
    return a


def number_kind(dtype):
    """'complex' for a complex dtype, else 'real'."""
    return "complex" if dtype.kind == "c" else "real"


def as_double(a):
    """a in float64 or complex128, as its kind asks (no copy when it already is)."""
    return np.asarray(a, dtype=np.complex128 if a.dtype.kind == "c" else np.float64)
