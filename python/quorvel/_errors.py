"""What a factorization reports besides its result: breakdowns, overflow, and lost accuracy."""

import os
import sys
import warnings

import numpy as np
import scipy.linalg

# n·ε·γ above this: the result's backward error may be well above the rounding level
# (QUORVEL_TRUST_LEVEL)
ACCURACY_WARNING_LEVEL = 1e-8
_EPS = np.finfo(np.float64).eps
TRUST_INACCURATE = 1  # QUORVEL_TRUST_INACCURATE
TRUST_SINGULAR = 2    # QUORVEL_TRUST_SINGULAR
TRUST_WEAK_PIVOT = 4  # QUORVEL_TRUST_WEAK_PIVOT
NO_STEP = 0xFFFFFFFF  # QUORVEL_NO_STEP

# one struct quorvel_trust per slice, as the engine writes it (the extension hands the bytes over)
TRUST_DTYPE = np.dtype([("growth", "<f8"), ("bound", "<f8"), ("weak_pivot", "<f8"),
                        ("weak_step", "<u4"), ("singular_step", "<u4"), ("method", "<u4"),
                        ("flags", "<u4")])
_PACKAGE = os.path.dirname(os.path.abspath(__file__)) + os.sep


def _where(slice_):
    return "" if slice_ is None else f" in slice {slice_}"


def _completed(step, L):
    if step == 0:
        return "no step completed"
    if L is None:  # a one-pass function: no factor is kept
        return f"the signs of the {step} completed step{'s' if step > 1 else ''} are in .d"
    if step == 1:
        return "the completed column of the factor is in .L, its sign in .d"
    return f"the {step} completed columns of the factor are in .L, their signs in .d"


class _StepError(np.linalg.LinAlgError):
    """A recursion stopped at `step`: the steps before it in `L` and `d`, the batch's `slice`;
    `trust` (a quorvel_trust record of the completed steps, or None) names a near-singular
    earlier leading minor where there is one."""

    def __init__(self, step, L, d, slice=None, trust=None):
        self.step = step
        self.L = L
        self.d = d
        self.slice = slice
        self.trust = trust
        super().__init__(self._message(step, L, slice) + _earlier_minor(step, trust))

    def __reduce__(self):
        return (type(self), (self.step, self.L, self.d, self.slice, self.trust))


def _earlier_minor(step, trust):
    """What a breakdown's message adds where the steps before it already lost the accuracy: the
    step with the smallest relative pivot, whose leading minor is near-singular, so the zero at
    `step` may be rounding's; '' where nothing before `step` is suspect."""
    if trust is None or step < 2:
        return ""
    weak, growth = int(trust["weak_step"]), float(trust["growth"])
    pivot, bound = float(trust["weak_pivot"]), float(trust["bound"])
    if not (bound > ACCURACY_WARNING_LEVEL or pivot < ACCURACY_WARNING_LEVEL):
        return ""
    return (f". The recursion broke at step {step}, but an earlier leading minor is "
            f"near-singular: at step {weak} (order {weak + 1}) the pivot is {pivot:.3g} of the "
            f"largest before it, and the growth of the completed steps is γ = {growth:.3g} "
            f"(n·ε·γ = {bound:.3g}), so the zero at step {step} may be rounding's; the "
            f"recursion does not pivot: use method=\"pivoted\"")


class ZeroLeadingMinorError(_StepError):
    """The recursion met a zero leading minor: the J-norm of generator row `step` was 0.

    The leading minor of order ``step + 1`` of R is then zero, and R has no factorization
    L·diag(d)·Lᴴ with an invertible L.  Steps 0..step−1 stand complete.

    Attributes
    ----------
    step : int
        The 0-based step at which the recursion stopped; also the number of completed steps.
    L : ndarray, shape (n, step), or None
        The first `step` columns of the factor, exactly as a call with ``m=step`` returns them;
        None from the one-pass functions (slogdet, whiten, ...), which keep no factor.
    d : ndarray, shape (step,)
        Their signs.
    slice : tuple of int or None
        In a batch, the index of the first failing slice within the leading dimensions; L and
        d are that slice's.  None for a single factorization.

    Examples
    --------
    >>> import numpy as np, quorvel
    >>> F, G, p, q = quorvel.toeplitz_generator([1.0, 1.0, 0.0])  # [[1, 1], [1, 1]] leads
    >>> try:
    ...     quorvel.ldl_gs(F, G, p, q)
    ... except quorvel.ZeroLeadingMinorError as e:
    ...     print(e.step, e.L.shape, e.d)
    1 (3, 1) [1.]
    """

    @staticmethod
    def _message(step, L, slice):
        return (f"Matrix has a zero leading minor{_where(slice)}: at step {step} the J-norm of "
                f"generator row {step} is zero (leading minor of order {step + 1}); "
                f"{_completed(step, L)}")


class NonFiniteFactorError(_StepError):
    """Overflow or NaN at step `step`: a J-norm was NaN, or column `step` of L holds inf or NaN.

    From finite inputs this is overflow inside the arithmetic of a step (the recursion applies
    no scaling).  Steps 0..step−1 gave finite columns, which are in `L` and `d`; `slice` is as
    for :class:`ZeroLeadingMinorError`.
    """

    @staticmethod
    def _message(step, L, slice):
        return (f"overflow or NaN at step {step}{_where(slice)}: the factor would hold inf or NaN "
                f"from step {step} on; {_completed(step, L)}")


class AccuracyWarning(scipy.linalg.LinAlgWarning):
    """The result may be inaccurate: given by every function that factors, from the engine's
    trust of the factorization, at the caller's line.

    The recursion does not pivot, so a leading minor of R close to singular makes L large
    against R, however well-conditioned R is.  The row-wise growth γ = maxᵢ ‖L(i,:)‖² /
    |(L·diag(d)·Lᴴ)(i,i)| measures it: the warning comes where n·ε·γ, the order of the backward
    error, exceeds 1e-8; where a pivot is so far below those before it that its own relative
    error, about n·ε over its relative size, exceeds 1e-8 (R numerically singular); and where R
    is singular to working precision at a step while d still has one sign (the signs of d
    beyond it, so the inertia and the sign of the determinant, are not reliable).

    Attributes
    ----------
    growth : float
        γ of the factor (in a batch, that of the slice warned about).
    bound : float
        n·ε·γ (the weak-pivot warning: n·ε over the relative pivot).
    step : int or None
        The step the warning names: the weakest pivot, or the singular step.
    """

    def __init__(self, message, growth, bound, step=None):
        super().__init__(message)
        self.growth = growth
        self.bound = bound
        self.step = step

    def __reduce__(self):  # pickled whole: a cluster's worker sends it to the client
        return (type(self), (str(self), self.growth, self.bound, self.step))


def user_stacklevel():
    """The stacklevel that attributes a warning given by this function's caller to the first
    frame outside the package: the user's line, whatever functions of the package lie between."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE):
        frame, level = frame.f_back, level + 1
    return level


def as_trust(raw):
    """The extension's bytes (slices, sizeof(quorvel_trust)) as records of TRUST_DTYPE."""
    return np.ascontiguousarray(raw).view(TRUST_DTYPE)[..., 0]


def trust_growth(trust, done):
    """The growth of each slice from its trust: NaN where the slice did not complete, inf where
    it did but its row sums were not finite (a finite factor whose squares overflow)."""
    growth = np.where(done, trust["growth"], np.nan)
    return np.where(done & np.isnan(growth), np.inf, growth)


def trust_warnings(trust, n, done, name, where=None):
    """The AccuracyWarnings of a batch's trust records over the slices that completed (`done`):
    one for the slices whose n·ε·γ exceeds the level, one for those singular to working
    precision; `where(k, count, total, which)` words a slice's place in a batch (None: one
    slice), `which` "worst" or "first"."""
    out = []
    flags = trust["flags"]
    growth, bound = trust["growth"], trust["bound"]
    loose = np.flatnonzero(done & ((flags & TRUST_INACCURATE) != 0))
    if loose.size:
        with np.errstate(invalid="ignore"):
            key = np.where(np.isnan(bound[loose]), np.inf, bound[loose])
        worst = int(loose[np.argmax(key)])
        gamma, b = float(growth[worst]), float(bound[worst])
        at = "" if where is None else where(worst, loose.size, flags.size, "worst")
        out.append(AccuracyWarning(
            f"{name}: the result may be inaccurate{at}: growth γ = {gamma:.3g}, so n·ε·γ = "
            f"{b:.3g} exceeds {ACCURACY_WARNING_LEVEL:g}; the recursion does not pivot, and a "
            f"leading minor of R is close to singular (the smallest relative pivot, "
            f"{float(trust['weak_pivot'][worst]):.3g}, at step {int(trust['weak_step'][worst])})",
            gamma, b, int(trust["weak_step"][worst])))
    # a pivot far below those before it: its own relative error, about n·ε over its relative
    # size, exceeds the level even where the growth stays small (R numerically singular with
    # d of both signs, whose pivots rounding has lifted off zero)
    with np.errstate(divide="ignore", invalid="ignore"):
        weak = n * _EPS / trust["weak_pivot"]
    faint = np.flatnonzero(done & ((flags & TRUST_INACCURATE) == 0) &
                           ((flags & TRUST_WEAK_PIVOT) != 0))
    if faint.size:
        k = int(faint[np.argmax(weak[faint])])
        step, pivot = int(trust["weak_step"][k]), float(trust["weak_pivot"][k])
        at = "" if where is None else where(k, faint.size, flags.size, "worst")
        out.append(AccuracyWarning(
            f"{name}: the result may be inaccurate{at}: the pivot of step {step} is {pivot:.3g} "
            f"of the largest before it, so its relative error may reach n·ε/{pivot:.3g} = "
            f"{float(weak[k]):.3g}, above {ACCURACY_WARNING_LEVEL:g}: R is close to singular "
            f"(numerically singular where d has both signs), and the signs of d beyond step "
            f"{step} are not reliable", float(growth[k]), float(weak[k]), step))
    single = np.flatnonzero(done & ((flags & TRUST_SINGULAR) != 0))
    if single.size:
        k = int(single[0])
        step = int(trust["singular_step"][k])
        at = "" if where is None else where(k, single.size, flags.size, "first")
        out.append(AccuracyWarning(
            f"{name}: R is singular to working precision{at}: the pivot of step {step} is below "
            f"n·ε = {n * _EPS:.3g} times the largest before it, so the signs of d beyond step "
            f"{step} (and the inertia, the sign of the determinant) are not reliable",
            float(growth[k]), float(bound[k]), step))
    return out


def warn_from_trust(trust, n, done, name, where=None, warn=None):
    """Give trust_warnings(...) at the user's calling line (warnings.warn with the stacklevel
    of the first frame outside the package), or hand each to `warn` (a cluster's task, which
    sends them to the client)."""
    found = trust_warnings(trust, n, done, name, where)
    if not found:
        return
    level = user_stacklevel()
    for w in found:
        if warn is None:
            warnings.warn(w, stacklevel=level)
        else:
            warn(w)
