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
