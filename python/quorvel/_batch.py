"""Batches over leading dimensions: an array of shape (..., *core) as (slices, *core) and back, the
right-hand sides that go with a batch of generators, and each slice's outcome turned into errors."""

import math

import numpy as np

from . import _engine
from ._errors import (NonFiniteFactorError, ZeroLeadingMinorError, as_trust, trust_growth,
                      warn_from_trust)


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


def right_hand_sides(B, generator_ndim, n, name):
    """(B of shape (..., n, k), vectors): B read against a generator of generator_ndim dimensions.

    B holds vectors, one result each, when it is 1-D (one vector for every slice), has one
    dimension less than the generator, or ends in an axis of length n after one that is not n:
    shape (..., n), such as a batch (b, n) of vectors under one G.  Otherwise it is
    (..., n, k), k columns per slice, and an (n, k) B serves every slice (an (n, n) B is n
    columns).  Leading dimensions broadcast with the generator's.
    """
    given = B.shape
    vectors = (B.ndim == 1 or B.ndim == generator_ndim - 1
               or (B.shape[-1] == n and B.shape[-2] != n))
    if vectors:
        B = B[..., None]
    if B.ndim < 2 or B.shape[-2] != n:
        if vectors and B.ndim > 2:
            detail = (f"with one dimension less than G it holds vectors, and its last axis has "
                      f"length {given[-1]}; one ({n}, k) B for every slice takes a leading axis "
                      "of length 1")
        elif len(given) == 1:
            detail = f"its length is {given[0]}"
        else:
            detail = f"neither its last axis (vectors) nor the one before it (columns) is {n} long"
        raise ValueError(f"{name} must have shape (..., {n}) (vectors, one result each) or "
                         f"(..., {n}, k) (k columns), got {given}: {detail}")
    return B, vectors


def broadcast_lead(G, B, name):
    """The leading dimensions of the batch of G (..., n, w) and B (..., n, k) together."""
    try:
        return np.broadcast_shapes(G.shape[:-2], B.shape[:-2])
    except ValueError:
        raise ValueError(f"the leading dimensions of G {G.shape[:-2]} and {name} {B.shape[:-2]} "
                         "do not broadcast") from None


def as_slices(a, lead, dtype):
    """a broadcast to (*lead, *core) as (slices, *core) of dtype; slices shared among the
    batch keep a stride of 0 where the dimensions allow it."""
    core = a.shape[-2:]
    return np.broadcast_to(a, lead + core).reshape((math.prod(lead),) + core).astype(dtype, copy=False)


def global_index(k, lead, slice_offset):
    """Flat slice k as an index of the whole batch (a block's slice_offset added); None for a
    single call."""
    index = slice_index(k, lead)
    if slice_offset is not None:
        index = tuple(i + o for i, o in zip(index, slice_offset))
    return index if (lead or slice_offset is not None) else None


def _where(k, lead, slice_offset):
    index = global_index(k, lead, slice_offset)
    return "" if index is None else f" in slice {index}"


def refuse_non_finite(status, lead, slice_offset, rhs="B"):
    """ValueError for the first slice whose G or right-hand side held NaN or infinity."""
    bad = np.flatnonzero((status == _engine.STATUS_BAD_INPUT) | (status == _engine.STATUS_BAD_RHS))
    if bad.size:
        k = int(bad[0])
        what = "G" if status[k] == _engine.STATUS_BAD_INPUT else rhs
        raise ValueError(f"{what} holds NaN or infinity{_where(k, lead, slice_offset)} "
                         "(check_finite=False lets them through)")


def raise_first_failure(status, info, d, L, lead, slice_offset, trust=None):
    """The error of the first failing slice: its step, its completed columns of L (None when no
    factor is kept) and signs, and (a zero leading minor) the trust of its completed steps."""
    failed = np.flatnonzero((status == _engine.STATUS_ZERO_MINOR)
                            | (status == _engine.STATUS_NON_FINITE)
                            | (status == _engine.STATUS_NOT_DEFINITE))
    if not failed.size:
        return
    k = int(failed[0])
    step = int(info[k])
    if status[k] == _engine.STATUS_NOT_DEFINITE:
        raise np.linalg.LinAlgError(
            f"R is not positive definite{_where(k, lead, slice_offset)}: the pivot of step {step} "
            "is negative, so it is no covariance")
    error = ZeroLeadingMinorError if status[k] == _engine.STATUS_ZERO_MINOR else NonFiniteFactorError
    columns = None if L is None else L[k][:, :step].copy(order="F")
    record = None
    if trust is not None and error is ZeroLeadingMinorError:
        record = trust[k].copy()
    raise error(step, columns, d[k][:step].copy(), global_index(k, lead, slice_offset), record)


def trust_where(lead, slice_offset):
    """The words for a slice's place in a batch that trust_warnings takes; None for one slice."""
    if not lead and slice_offset is None:
        return None
    return lambda k, count, total, which: (f" in {count} of {total} slices (the {which}: slice "
                                           f"{global_index(k, lead, slice_offset)})")


def warn_trust(raw, status, n, lead, slice_offset, name, warn=None):
    """The AccuracyWarnings of a batch from the engine's trust bytes (over the slices that
    completed), at the user's line or through `warn`; returns the growth of each slice."""
    trust = as_trust(raw)
    done = status == _engine.STATUS_DONE
    warn_from_trust(trust, n, done, name, trust_where(lead, slice_offset), warn)
    return trust, trust_growth(trust, done)
