"""What the signs of R = L·diag(d)·Lᴴ tell on their own: the inertia."""

import numpy as np


def inertia_of(d):
    """(positive, negative): the numbers of +1 and −1 in d, the inertia of the factored block."""
    d = np.asarray(d)
    return int(np.count_nonzero(d > 0)), int(np.count_nonzero(d < 0))
