"""What a factorization reports besides its result: breakdowns, overflow, and lost accuracy."""

import numpy as np
import scipy.linalg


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
    """A recursion stopped at `step`: the steps before it in `L` and `d`, the batch's `slice`."""

    def __init__(self, step, L, d, slice=None):
        self.step = step
        self.L = L
        self.d = d
        self.slice = slice
        super().__init__(self._message(step, L, slice))

    def __reduce__(self):
        return (type(self), (self.step, self.L, self.d, self.slice))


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
    """The factor may be inaccurate: n·ε·γ, the order of its backward error, exceeds 1e-8.

    The recursion does not pivot, so a leading minor of R close to singular makes L large
    against R, however well-conditioned R is.  The growth γ = maxᵢ ‖L(i,:)‖² / maxᵢ
    |(L·diag(d)·Lᴴ)(i,i)| measures it.

    Attributes
    ----------
    growth : float
        γ of the factor (in a batch, the largest of the slices warned about).
    bound : float
        n·ε·γ.
    """

    def __init__(self, message, growth, bound):
        super().__init__(message)
        self.growth = growth
        self.bound = bound

    def __reduce__(self):  # pickled whole: a cluster's worker sends it to the client
        return (type(self), (str(self), self.growth, self.bound))
