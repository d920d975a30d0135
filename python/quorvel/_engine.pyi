# Private: called only by quorvel.ldl_gs, with arguments it has checked and converted.
from typing import Tuple

import numpy as np
import numpy.typing as npt

def real_ldl_gs(
    counts: npt.NDArray[np.int32],
    cols: npt.NDArray[np.int32],
    vals: npt.NDArray[np.float64],
    G: npt.NDArray[np.float64],
    p: int,
    q: int,
    m: int,
) -> Tuple[int, int, npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
def complex_ldl_gs(
    counts: npt.NDArray[np.int32],
    cols: npt.NDArray[np.int32],
    vals_re: npt.NDArray[np.float64],
    vals_im: npt.NDArray[np.float64],
    G: npt.NDArray[np.complex128],
    p: int,
    q: int,
    m: int,
) -> Tuple[int, int, npt.NDArray[np.complex128], npt.NDArray[np.float64]]: ...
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
