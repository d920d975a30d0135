# Private: called only by quorvel's own functions, with arguments they have checked and converted.
from typing import Literal, Optional, Tuple

import numpy as np
import numpy.typing as npt

STATUS_DONE: int
STATUS_ZERO_MINOR: int
STATUS_NON_FINITE: int
STATUS_NOT_RUN: int
STATUS_BAD_INPUT: int

def ldl_gs_batch(
    counts: npt.NDArray[np.int32],
    cols: npt.NDArray[np.int32],
    vals_re: npt.NDArray[np.float64],
    vals_im: Optional[npt.NDArray[np.float64]],
    G: npt.NDArray[np.generic],
    p: int,
    q: int,
    m: int,
    threads: int,
    errors: Literal["raise", "nan"],
    check_finite: bool,
) -> Tuple[npt.NDArray[np.generic], npt.NDArray[np.float64], npt.NDArray[np.float64],
           npt.NDArray[np.uint32], npt.NDArray[np.uint8]]: ...
def live_jobs() -> int: ...
def real_forward(
    counts: npt.NDArray[np.int32],
    cols: npt.NDArray[np.int32],
    vals: npt.NDArray[np.float64],
    G: npt.NDArray[np.float64],
    p: int,
    q: int,
    m: int,
    B: npt.NDArray[np.float64],
) -> Tuple[int, npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
def complex_forward(
    counts: npt.NDArray[np.int32],
    cols: npt.NDArray[np.int32],
    vals_re: npt.NDArray[np.float64],
    vals_im: npt.NDArray[np.float64],
    G: npt.NDArray[np.complex128],
    p: int,
    q: int,
    m: int,
    B: npt.NDArray[np.complex128],
) -> Tuple[int, npt.NDArray[np.complex128], npt.NDArray[np.float64]]: ...
