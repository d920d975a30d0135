from typing import Any, Literal, Optional, SupportsIndex, Tuple

import scipy.sparse

def ldl_gs(
    F: Any,
    G: Any,
    p: SupportsIndex,
    q: SupportsIndex,
    m: Optional[SupportsIndex] = None,
    *,
    check_finite: bool = True,
    errors: Literal["raise", "nan"] = "raise",
    threads: SupportsIndex = 1,
    return_growth: bool = False,
) -> Tuple[Any, ...]: ...
def toeplitz_generator(c: Any) -> Tuple[scipy.sparse.csr_array, Any, int, int]: ...
def slogdet(
    F: Any, G: Any, p: SupportsIndex, q: SupportsIndex, *, check_finite: bool = True,
    errors: Literal["raise", "nan"] = "raise", threads: SupportsIndex = 1,
) -> Tuple[Any, ...]: ...
def inertia(
    F: Any, G: Any, p: SupportsIndex, q: SupportsIndex, *, check_finite: bool = True,
    errors: Literal["raise", "nan"] = "raise", threads: SupportsIndex = 1,
) -> Tuple[Any, ...]: ...
def whiten(
    F: Any, G: Any, p: SupportsIndex, q: SupportsIndex, B: Any, *, check_finite: bool = True,
    errors: Literal["raise", "nan"] = "raise", threads: SupportsIndex = 1,
) -> Any: ...
def quad_form(
    F: Any, G: Any, p: SupportsIndex, q: SupportsIndex, B: Any, *, check_finite: bool = True,
    errors: Literal["raise", "nan"] = "raise", threads: SupportsIndex = 1,
) -> Any: ...
def gaussian_loglik(
    F: Any, G: Any, p: SupportsIndex, q: SupportsIndex, y: Any, *, check_finite: bool = True,
    errors: Literal["raise", "nan"] = "raise", threads: SupportsIndex = 1,
) -> Any: ...
