"""A single call's result memory: what an earlier factor's memory leaves in the next, a result too
large to allocate, and the growth of a single call on several threads."""

import gc

import numpy as np
import scipy.sparse as sp
import pytest

import quorvel

N = 1500  # L of 18 MB: large enough to be kept for reuse, small enough to be quick


def toeplitz(n, scale=1.0):
    t = scale * 0.5 ** np.arange(n)
    t[n // 2] += 4.0  # indefinite, well conditioned, half of the steps negative: growth above 1
    return quorvel.toeplitz_generator(t)


def test_a_zero_minor_in_reused_memory_shows_the_completed_columns_as_in_fresh_memory():
    c = np.zeros(N)
    c[0] = c[2] = 1.0  # the leading 3 x 3 minor is zero: the recursion stops at step 2
    singular = quorvel.toeplitz_generator(c)
    keep = quorvel.ldl_gs(*toeplitz(N))  # alive while the first call runs
    with pytest.raises(quorvel.ZeroLeadingMinorError) as fresh:
        quorvel.ldl_gs(*singular)
    del keep
    gc.collect()
    with pytest.raises(quorvel.ZeroLeadingMinorError) as reused:
        quorvel.ldl_gs(*singular)
    assert reused.value.step == fresh.value.step == 2
    assert np.array_equal(reused.value.L, fresh.value.L)
    assert np.array_equal(reused.value.d, fresh.value.d)


@pytest.mark.parametrize("threads", [2, 3, 8])
def test_the_growth_of_a_single_call_has_the_bits_of_one_thread(threads):
    F, G, p, q = toeplitz(4000)
    _, _, one = quorvel.ldl_gs(F, G, p, q, threads=1, return_growth=True)
    _, _, many = quorvel.ldl_gs(F, G, p, q, threads=threads, return_growth=True)
    _, _, batch = quorvel.ldl_gs(F, np.stack([G, G]), p, q, threads=threads, return_growth=True)
    assert one > 1.5
    assert many == one and np.all(batch == one)


def test_a_result_beyond_the_address_space_is_a_memory_error_naming_it():
    # more bytes than a 64-bit process can address
    G = np.broadcast_to(np.ones((60000, 2), dtype=complex), (3000, 60000, 2))
    with pytest.raises(MemoryError, match="the result L"):
        quorvel.ldl_gs(sp.csr_array((60000, 60000)), G, 1, 1, check_finite=False)
