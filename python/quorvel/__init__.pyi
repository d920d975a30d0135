import contextlib
from typing import Any, Iterator, Literal, Optional, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt
import scipy.linalg
import scipy.sparse
import scipy.sparse.linalg

__version__: str

_Operator = Union[
    scipy.sparse.spmatrix,
    scipy.sparse.bsr_array,
    scipy.sparse.coo_array,
    scipy.sparse.csc_array,
    scipy.sparse.csr_array,
    scipy.sparse.dia_array,
    scipy.sparse.dok_array,
    scipy.sparse.lil_array,
    npt.ArrayLike,
]
_Factor = Union[npt.NDArray[np.float64], npt.NDArray[np.complex128]]

class ZeroLeadingMinorError(np.linalg.LinAlgError):
    step: int
    L: _Factor
    d: npt.NDArray[np.float64]
    slice: Optional[Tuple[int, ...]]
    def __init__(self, step: int, L: _Factor, d: npt.NDArray[np.float64],
                 slice: Optional[Tuple[int, ...]] = None) -> None: ...

class NonFiniteFactorError(np.linalg.LinAlgError):
    step: int
    L: _Factor
    d: npt.NDArray[np.float64]
    slice: Optional[Tuple[int, ...]]
    def __init__(self, step: int, L: _Factor, d: npt.NDArray[np.float64],
                 slice: Optional[Tuple[int, ...]] = None) -> None: ...

class AccuracyWarning(scipy.linalg.LinAlgWarning):
    growth: float
    bound: float
    step: Optional[int]
    def __init__(self, message: str, growth: float, bound: float,
                 step: Optional[int] = None) -> None: ...

def ldl_gs(
    F: _Operator,
    G: npt.ArrayLike,
    p: SupportsIndex,
    q: SupportsIndex,
    m: Optional[SupportsIndex] = None,
    *,
    check_finite: bool = True,
    errors: Literal["raise", "nan"] = "raise",
    threads: Optional[SupportsIndex] = None,
    return_growth: bool = False,
) -> Tuple[Any, ...]: ...
def shift(n: SupportsIndex, k: SupportsIndex = 1) -> scipy.sparse.csr_array: ...
def toeplitz_generator(
    c: npt.ArrayLike,
) -> Tuple[scipy.sparse.csr_array, _Factor, Literal[1], Literal[1]]: ...
def block_toeplitz_generator(
    T: npt.ArrayLike,
) -> Tuple[scipy.sparse.csr_array, _Factor, int, int]: ...
def set_threads(n: SupportsIndex) -> int: ...
def get_threads() -> int: ...
def threadpool_limits(limits: Optional[SupportsIndex]) -> contextlib.AbstractContextManager[None]: ...

_Operand = npt.ArrayLike
_Real = npt.NDArray[np.float64]

class Factorization:
    def __init__(self, L: _Factor, d: _Real) -> None: ...
    @property
    def L(self) -> _Factor: ...
    @property
    def d(self) -> _Real: ...
    @property
    def n(self) -> int: ...
    @property
    def m(self) -> int: ...
    @property
    def dtype(self) -> np.dtype: ...
    @property
    def inertia(self) -> Tuple[int, int]: ...
    def slogdet(self) -> Tuple[float, float]: ...
    def solve(self, b: _Operand, method: _Method = "schur") -> _Factor: ...
    def solve_L(self, x: _Operand) -> _Factor: ...
    def apply_L(self, x: _Operand) -> _Factor: ...
    def cholesky(self) -> _Factor: ...
    def ldl(self) -> Tuple[_Factor, _Factor, npt.NDArray[np.intp]]: ...
    def aslinearoperator(self) -> scipy.sparse.linalg.LinearOperator: ...

_Policy = Literal["raise", "nan"]
_Threads = Optional[SupportsIndex]
_Method = Literal["auto", "schur", "pivoted", "superfast"]

def factor(
    F: _Operator,
    G: npt.ArrayLike,
    p: SupportsIndex,
    q: SupportsIndex,
    m: Optional[SupportsIndex] = None,
    *,
    check_finite: bool = True,
    errors: _Policy = "raise",
    threads: _Threads = None,
    return_growth: bool = False,
) -> Any: ...
def slogdet(
    F: _Operator, G: npt.ArrayLike, p: SupportsIndex, q: SupportsIndex, *, method: _Method = "schur",
    check_finite: bool = True, errors: _Policy = "raise", threads: _Threads = None,
    return_growth: bool = False,
) -> Tuple[Any, ...]: ...
def inertia(
    F: _Operator, G: npt.ArrayLike, p: SupportsIndex, q: SupportsIndex, *, method: _Method = "schur",
    check_finite: bool = True, errors: _Policy = "raise", threads: _Threads = None,
    return_growth: bool = False,
) -> Tuple[Any, ...]: ...
def whiten(
    F: _Operator, G: npt.ArrayLike, p: SupportsIndex, q: SupportsIndex, B: _Operand, *,
    check_finite: bool = True, errors: _Policy = "raise", threads: _Threads = None,
    return_growth: bool = False,
) -> Any: ...
def quad_form(
    F: _Operator, G: npt.ArrayLike, p: SupportsIndex, q: SupportsIndex, B: _Operand, *,
    check_finite: bool = True, errors: _Policy = "raise", threads: _Threads = None,
    return_growth: bool = False,
) -> Any: ...
def gaussian_loglik(
    F: _Operator, G: npt.ArrayLike, p: SupportsIndex, q: SupportsIndex, y: _Operand, *,
    grad: bool = False, check_finite: bool = True, errors: _Policy = "raise", threads: _Threads = None,
    return_growth: bool = False, method: _Method = "schur",
    out: Optional[npt.NDArray[np.float64]] = None,
) -> Any: ...
def toeplitz_slogdet(
    c: npt.ArrayLike, r: Optional[npt.ArrayLike] = None, *, method: _Method = "schur",
    errors: _Policy = "raise", threads: _Threads = None, return_growth: bool = False,
) -> Tuple[Any, ...]: ...
def toeplitz_solve(
    c: npt.ArrayLike, b: _Operand, r: Optional[npt.ArrayLike] = None, *, method: _Method = "auto",
    threads: _Threads = None
) -> _Factor: ...
def toeplitz_loglik(
    c: npt.ArrayLike, y: _Operand, *, grad: bool = False, method: _Method = "auto",
    errors: _Policy = "raise", threads: _Threads = None, return_growth: bool = False,
    out: Optional[npt.NDArray[np.float64]] = None,
) -> Any: ...
def block_toeplitz_loglik(
    T: npt.ArrayLike, y: _Operand, *, grad: bool = True, errors: _Policy = "raise",
    threads: _Threads = None
) -> Any: ...
