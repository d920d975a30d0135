"""Batches over leading dimensions: an array of shape (..., *core) as (slices, *core) and back."""

import math

import numpy as np


def flatten(a, core_ndim, name):
    """(lead, a reshaped to (slices, *core)): the leading dimensions, and one slice per row."""
    if a.ndim < core_ndim:
        raise ValueError(f"{name} must have at least {core_ndim} dimensions, got an array of "
                         f"shape {a.shape}")
    lead = a.shape[:a.ndim - core_ndim]
    return lead, a.reshape((math.prod(lead),) + a.shape[a.ndim - core_ndim:])


def restore(a, lead):
    """a of shape (slices, *core) as (*lead, *core); a view, no copy."""
    return a.reshape(lead + a.shape[1:])


def slice_index(k, lead):
    """The index of flat slice k within the leading dimensions, as a tuple of ints."""
    return tuple(int(i) for i in np.unravel_index(k, lead)) if lead else ()
