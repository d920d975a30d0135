# Private: called only by quorvel's own functions, with arguments they have checked and converted.
from typing import Dict, Literal, Optional, Tuple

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
    single_threads: int,
    errors: Literal["raise", "nan"],
    check_finite: bool,
) -> Tuple[npt.NDArray[np.generic], npt.NDArray[np.float64], npt.NDArray[np.float64],
           npt.NDArray[np.uint32], npt.NDArray[np.uint8], npt.NDArray[np.uint8]]: ...
def live_jobs() -> int: ...
STATUS_BAD_RHS: int
STATUS_NOT_DEFINITE: int

def forward_batch(
    counts: npt.NDArray[np.int32],
    cols: npt.NDArray[np.int32],
    vals_re: npt.NDArray[np.float64],
    vals_im: Optional[npt.NDArray[np.float64]],
    G: npt.NDArray[np.generic],
    p: int,
    q: int,
    B: Optional[npt.NDArray[np.generic]],
    product: Literal["pivots", "whiten", "quad_form", "quad", "loglik"],
    threads: int,
    single_threads: int,
    errors: Literal["raise", "nan"],
    check_finite: bool,
) -> Dict[str, npt.NDArray[np.generic]]: ...
def slogdet_of(diag: npt.NDArray[np.generic], d: npt.NDArray[np.float64]) -> Tuple[float, float]: ...
CODE_INVALID: int
CODE_NO_MEMORY: int
HERMITIAN_SLACK: float

def toeplitz_generators(
    c: npt.NDArray[np.generic],
) -> Tuple[npt.NDArray[np.generic], npt.NDArray[np.int32]]: ...
def block_toeplitz_generators(
    T: npt.NDArray[np.generic],
) -> Tuple[npt.NDArray[np.generic], npt.NDArray[np.int32]]: ...
def solve_batch(
    b: int, rowptr: Optional[npt.NDArray[np.int64]], col: Optional[npt.NDArray[np.int32]],
    re: Optional[npt.NDArray[np.float64]], im: Optional[npt.NDArray[np.float64]], n: int, p: int,
    q: int, complex: bool, slices: int, G: npt.NDArray[np.generic],
    H: Optional[npt.NDArray[np.generic]], B: Optional[npt.NDArray[np.generic]], k: int,
    logdet: npt.NDArray[np.float64], sign: npt.NDArray[np.float64],
    inertia: Optional[npt.NDArray[np.uint32]], quad: Optional[npt.NDArray[np.float64]],
    trust: npt.NDArray[np.void], status: npt.NDArray[np.void], method: int, threads: int,
) -> int: ...
TRUST_ITEMSIZE: int
STATUS_ITEMSIZE: int
