"""What the pivots of R = L·diag(d)·Lᴴ tell on their own: the sign and log of |det R|, the inertia."""

import numpy as np


def slogdet_of(diag, d):
    """(sign, log|det|) of L·diag(d)·Lᴴ from the diagonal of L and the signs d.

    det = Π d(i)·|L(i, i)|², so sign = Π d(i) = (−1)^(number of negative steps) and
    log|det| = Σ log |L(i, i)|², each |L(i, i)|² = re² + im² being the modulus of pivot i.
    """
    diag = np.asarray(diag)
    moduli = diag.real * diag.real + diag.imag * diag.imag if np.iscomplexobj(diag) else diag * diag
    negative = int(np.count_nonzero(np.asarray(d) < 0))
    sign = -1.0 if negative % 2 else 1.0
    return sign, float(np.sum(np.log(moduli)))


def inertia_of(d):
    """(positive, negative): the numbers of +1 and −1 in d, the inertia of the factored block."""
    d = np.asarray(d)
    return int(np.count_nonzero(d > 0)), int(np.count_nonzero(d < 0))
