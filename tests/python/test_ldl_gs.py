"""quorvel.ldl_gs against dense NumPy/SciPy references, over every input form it accepts."""

import pickle
import threading

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse as sp

import quorvel
from conftest import displaced, random_lower, scaled_residual


def _G(rng, n, w, complex_):
    G = rng.standard_normal((n, w))
    return G + 1j * rng.standard_normal((n, w)) if complex_ else G


# (name, F builder, n, p, q, complex G, definite): definite cases have q = 0 or come from a
# positive definite block-Toeplitz matrix; the others mix both signs in d.
CASES = [
    ("n=1", lambda rng, n: quorvel.shift(n), 1, 1, 1, False, False),
    ("shift real definite", lambda rng, n: quorvel.shift(n), 33, 2, 0, False, True),
    ("shift real indefinite", lambda rng, n: quorvel.shift(n), 33, 2, 1, False, False),
    ("shift complex definite", lambda rng, n: quorvel.shift(n), 33, 2, 0, True, True),
    ("shift complex indefinite", lambda rng, n: quorvel.shift(n), 33, 1, 2, True, False),
    ("block shift real indefinite", lambda rng, n: quorvel.shift(n, 3), 30, 2, 2, False, False),
    ("block shift complex indefinite", lambda rng, n: quorvel.shift(n, 3), 30, 3, 1, True, False),
    ("random sparse real definite", lambda rng, n: random_lower(rng, n, 0.3), 25, 3, 0, False, True),
    ("random sparse real indefinite", lambda rng, n: random_lower(rng, n, 0.3), 25, 2, 1, False, False),
    ("random sparse complex indefinite",
     lambda rng, n: random_lower(rng, n, 0.3, True), 25, 2, 2, True, False),
    ("real F, complex G", lambda rng, n: random_lower(rng, n, 0.3), 20, 2, 1, True, False),
    ("complex F, real G", lambda rng, n: random_lower(rng, n, 0.3, True), 20, 2, 1, False, False),
]


@pytest.mark.parametrize("name,make_F,n,p,q,complex_G,definite", CASES, ids=[c[0] for c in CASES])
def test_factor_reproduces_R(rng, name, make_F, n, p, q, complex_G, definite):
    F = make_F(rng, n)
    G = _G(rng, n, p + q, complex_G)
    L, d = quorvel.ldl_gs(F, G, p, q)

    complex_ = complex_G or np.iscomplexobj(F.data)
    assert L.dtype == (np.complex128 if complex_ else np.float64)
    assert L.shape == (n, n) and L.flags.f_contiguous
    assert d.dtype == np.float64 and set(np.unique(d)) <= {-1.0, 1.0}
    assert np.all(L[np.triu_indices(n, 1)] == 0.0)  # exact zeros above the diagonal
    if definite:
        assert np.all(d == 1.0)
    elif n > 1:
        assert set(d) == {-1.0, 1.0}, "fixture meant to be indefinite"
    assert scaled_residual(L, d, displaced(F, G, p, q)) < 30


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_positive_definite_toeplitz_is_cholesky_up_to_column_phases(rng, complex_):
    n = 40
    c = 0.5 ** np.arange(n) * rng.uniform(-1, 1, n)
    if complex_:
        c = c * np.exp(1j * rng.uniform(0, 2 * np.pi, n))
    c[0] = 3.0  # diagonally dominant, so positive definite
    L, d = quorvel.ldl_gs(*quorvel.toeplitz_generator(c))
    C = scipy.linalg.cholesky(scipy.linalg.toeplitz(c), lower=True)

    assert np.all(d == 1.0)
    phases = np.diag(L) / np.abs(np.diag(L))
    np.testing.assert_allclose(L / phases, C, rtol=0, atol=100 * n * np.finfo(float).eps)


def _formats():
    """F = a random strictly lower operator in every form SciPy and NumPy offer."""
    return [
        ("csr_matrix", sp.csr_matrix), ("csc_matrix", sp.csc_matrix), ("coo_matrix", sp.coo_matrix),
        ("lil_matrix", sp.lil_matrix), ("dok_matrix", sp.dok_matrix), ("bsr_matrix 2×2", lambda F: sp.bsr_matrix(F, blocksize=(2, 2))),
        ("dia_matrix", sp.dia_matrix),
        ("csr_array", sp.csr_array), ("csc_array", sp.csc_array), ("coo_array", sp.coo_array),
        ("lil_array", sp.lil_array), ("dok_array", sp.dok_array), ("bsr_array", sp.bsr_array),
        ("dia_array", sp.dia_array),
        ("ndarray", lambda F: F.toarray()), ("np.matrix", lambda F: np.asmatrix(F.toarray())),
        ("nested list", lambda F: F.toarray().tolist()),
    ]


@pytest.mark.filterwarnings("ignore:the matrix subclass:PendingDeprecationWarning")
@pytest.mark.parametrize("name,convert", _formats(), ids=[f[0] for f in _formats()])
def test_every_form_of_F_gives_the_same_factor(rng, name, convert):
    n, p, q = 12, 2, 1
    F = sp.csr_array(random_lower(rng, n, 0.4).toarray())  # sorted, so every form sums alike
    G = _G(rng, n, p + q, False)
    L_ref, d_ref = quorvel.ldl_gs(F, G, p, q)
    L, d = quorvel.ldl_gs(convert(F), G, p, q)
    np.testing.assert_array_equal(d, d_ref)
    np.testing.assert_allclose(L, L_ref, rtol=0, atol=1e-13 * np.abs(L_ref).max())


@pytest.mark.parametrize("dtype,order", [
    (np.float64, "F"), (np.float64, "C"), (np.complex128, "F"), (np.complex128, "C"),
    (np.float32, "F"), (np.int64, "C"),
])
def test_G_is_never_modified(rng, dtype, order):
    # F-ordered float64 / complex128 is exactly the engine's layout: the one a careless binding
    # would hand over without a copy
    n = 10
    G = np.asarray(rng.integers(-5, 6, (n, 3)), dtype=dtype, order=order)
    G[0] = [9, 1, 1]
    before = G.copy()
    L, d = quorvel.ldl_gs(quorvel.shift(n), G, 2, 1)
    np.testing.assert_array_equal(G, before)
    assert G.flags.writeable and G.dtype == before.dtype
    assert scaled_residual(L, d, displaced(quorvel.shift(n), before.astype(complex), 2, 1)) < 30


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_m_steps_are_the_first_columns_of_the_full_run(rng, complex_):
    n, p, q = 15, 2, 2
    F = random_lower(rng, n, 0.3, complex_)
    G = _G(rng, n, p + q, complex_)
    L_full, d_full = quorvel.ldl_gs(F, G, p, q)
    for m in (1, 7, n - 1):
        L, d = quorvel.ldl_gs(F, G, p, q, m=np.int64(m))
        assert L.shape == (n, m) and d.shape == (m,) and L.flags.f_contiguous
        np.testing.assert_array_equal(L, L_full[:, :m])  # same steps, so the same bits
        np.testing.assert_array_equal(d, d_full[:m])


def test_threads_share_nothing(rng):
    # the engine runs without the GIL; concurrent calls must neither race nor lose their arguments
    n = 200
    jobs = [(random_lower(rng, n, 0.05, k % 2 == 1), _G(rng, n, 3, k % 2 == 1)) for k in range(8)]
    expected = [quorvel.ldl_gs(F, G, 2, 1) for F, G in jobs]
    got = [None] * len(jobs)

    def run(k):
        got[k] = quorvel.ldl_gs(*jobs[k], 2, 1)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for (L, d), (L_ref, d_ref) in zip(got, expected):
        np.testing.assert_array_equal(L, L_ref)
        np.testing.assert_array_equal(d, d_ref)


# ---------------------------------------------------------------------------------------------
# Zero leading minors
# ---------------------------------------------------------------------------------------------

def _nan_row0(n):
    G = np.ones((n, 2))
    G[0, 0] = np.nan
    return quorvel.shift(n), G, 1, 1


def _zero_row_after_step0(dtype):
    # F = 0 empties the pivot column after step 0, so row 1 = (0, 0) meets its J-norm exactly 0
    G = np.array([[2, 0], [0, 0], [1, 1]], dtype=dtype) * (1j if dtype == complex else 1)
    return sp.csr_array((3, 3)), G, 1, 1


ZERO_MINORS = [
    # Toeplitz [1 1 0 0]: its leading 2×2 block [[1, 1], [1, 1]] is singular
    ("toeplitz order 2", lambda: quorvel.toeplitz_generator([1.0, 1.0, 0.0, 0.0]), 1),
    ("zero row, real", lambda: _zero_row_after_step0(float), 1),
    ("zero row, complex", lambda: _zero_row_after_step0(complex), 1),
    ("J-norm cancels at row 0", lambda: (quorvel.shift(3), np.ones((3, 2)), 1, 1), 0),
    ("complex J-norm cancels", lambda: (quorvel.shift(2), np.array([[1, 1j], [2, 0]]), 1, 1), 0),
]


@pytest.mark.parametrize("name,make,step", ZERO_MINORS, ids=[z[0] for z in ZERO_MINORS])
def test_zero_leading_minor_reports_step_and_partial_factor(name, make, step):
    F, G, p, q = make()
    with pytest.raises(quorvel.ZeroLeadingMinorError, match="zero leading minor") as info:
        quorvel.ldl_gs(F, G, p, q, check_finite=False)
    e = info.value
    assert isinstance(e, np.linalg.LinAlgError)
    assert e.step == step and e.L.shape == (F.shape[0], step) and e.d.shape == (step,)
    if step:
        L, d = quorvel.ldl_gs(F, G, p, q, m=step)
        np.testing.assert_array_equal(e.L, L)
        np.testing.assert_array_equal(e.d, d)
    again = pickle.loads(pickle.dumps(e))
    assert again.step == step and str(again) == str(e) and again.slice is None


@pytest.mark.parametrize("step,tail", [
    (0, "no step completed"),
    (1, "the completed column of the factor is in .L, its sign in .d"),
    (2, "the 2 completed columns of the factor are in .L, their signs in .d"),
])
def test_zero_leading_minor_message_counts_columns_in_good_grammar(step, tail):
    # it said "the 1 completed columns"
    e = quorvel.ZeroLeadingMinorError(step, np.zeros((3, step)), np.ones(step))
    assert str(e).endswith(tail)


# ---------------------------------------------------------------------------------------------
# Bad arguments: each names the argument, what was expected and what was given
# ---------------------------------------------------------------------------------------------

def _csr_with(indices, indptr=(0, 0, 1, 2), n=3):
    """A CSR operator built from raw arrays, which SciPy does not check element by element."""
    return sp.csr_matrix((np.ones(len(indices)), np.array(indices), np.array(indptr)), shape=(n, n))


def _coo_with_bad_column():
    F = sp.coo_matrix(quorvel.shift(3))
    F.col[0] = 7
    return F


def _csc_with_bad_row():
    return sp.csc_matrix((np.ones(2), np.array([1, 5]), np.array([0, 1, 2, 2])), shape=(3, 3))


G3 = np.array([[2.0, 1.0], [1.0, 0.5], [0.5, 0.25]])
BIG = 2**16

BAD = [
    # (id, F, G, p, q, m, exception, message pattern)
    ("F a string", "F", G3, 1, 1, None, TypeError, "F must be a scipy.sparse .* got str"),
    ("F None", None, G3, 1, 1, None, TypeError, "F must be .* got NoneType"),
    ("F objects", np.full((3, 3), None), G3, 1, 1, None, TypeError, "dtype object"),
    ("F 1-D", np.zeros(3), G3, 1, 1, None, ValueError, r"F must be 2-D, .*\(3,\)"),
    ("F not square", np.zeros((3, 4)), G3, 1, 1, None, ValueError, r"F must be square, .*\(3, 4\)"),
    ("F empty", sp.csr_array((0, 0)), np.zeros((0, 2)), 1, 1, None, ValueError, "F must not be empty"),
    ("F order beyond int32", sp.coo_array((2**31, 2**31)), G3, 1, 1, None, ValueError,
     r"order 2147483648 exceeds 2\*\*31 - 1"),
    ("F column index = n", _csr_with([0, 3]), G3, 1, 1, None, ValueError,
     r"column index 3 outside 0..2 \(row 2"),
    ("F column index < 0", _csr_with([-1, 1]), G3, 1, 1, None, ValueError,
     r"column index -1 outside 0..2 \(row 1"),
    ("F index pointer decreasing", _csr_with([0, 1], indptr=(0, 2, 1, 2)), G3, 1, 1, None, ValueError,
     "index pointer"),
    ("F csc row index", _csc_with_bad_row(), G3, 1, 1, None, ValueError,
     r"row index 5 outside 0..2 \(column 1"),
    ("F coo column index", _coo_with_bad_column(), G3, 1, 1, None, ValueError, "column index outside 0..2"),
    ("F NaN", sp.csr_array(np.diag([np.nan, 1.0], -1)), G3, 1, 1, None, ValueError, "F holds NaN"),
    ("G strings", quorvel.shift(3), [["a", "b"]] * 3, 1, 1, None, TypeError, "G must hold .* <U1"),
    ("G 1-D", quorvel.shift(3), np.ones(3), 1, 0, None, ValueError, r"G must be at least 2-D, .*\(3,\)"),
    ("G rows", quorvel.shift(3), np.ones((2, 2)), 1, 1, None, ValueError, r"G must have n = 3 rows"),
    ("G no columns", quorvel.shift(3), np.ones((3, 0)), 0, 0, None, ValueError, "at least one column"),
    ("G infinity", quorvel.shift(3), np.array([[1, np.inf]] * 3), 1, 1, None, ValueError, "G holds NaN or inf"),
    ("p float", quorvel.shift(3), G3, 1.0, 1, None, TypeError, "p must be an integer, got float"),
    ("q string", quorvel.shift(3), G3, 1, "1", None, TypeError, "q must be an integer, got str"),
    ("p negative", quorvel.shift(3), G3, -1, 3, None, ValueError, "p must be at least 0, got -1"),
    ("p + q width", quorvel.shift(3), G3, 2, 1, None, ValueError, "p \\+ q = 3 does not match the 2 columns"),
    ("m zero", quorvel.shift(3), G3, 1, 1, 0, ValueError, r"m must be in the range \[1, 3\], got 0"),
    ("m above n", quorvel.shift(3), G3, 1, 1, 4, ValueError, r"m must be in the range \[1, 3\], got 4"),
    ("m float", quorvel.shift(3), G3, 1, 1, 2.0, TypeError, "m must be an integer, got float"),
    ("p True", quorvel.shift(3), G3, True, 1, None, TypeError, "p must be an integer, got bool True"),
    ("m True", quorvel.shift(3), G3, 1, 1, True, TypeError, "m must be an integer, got bool True"),
    ("G masked", quorvel.shift(3), np.ma.masked_array(G3, mask=G3 > 1), 1, 1, None, TypeError,
     r"G is a masked array, and the mask would be ignored"),
    ("F masked", np.ma.masked_array(np.eye(3, k=-1)), G3, 1, 1, None, TypeError, "F is a masked array"),
    ("G long double", quorvel.shift(3), G3.astype(np.longdouble), 1, 1, None, TypeError,
     r"G has dtype float128, but the computation is in double precision"),
    ("G complex long double", quorvel.shift(3), G3.astype(np.clongdouble), 1, 1, None, TypeError,
     "G has dtype complex256"),
    ("F diagonal entry", np.eye(3), G3, 1, 1, None, ValueError,
     r"F must be strictly lower triangular, but F\[0, 0\] = 1.0 stands on the diagonal"),
    ("F up-shift", quorvel.shift(3).T, G3, 1, 1, None, ValueError, r"F\[0, 1\] = 1.0 stands above"),
    # a symmetric F, as a file that mirrors the lower triangle would give it
    ("F mirrored", sp.coo_array(quorvel.shift(3) + quorvel.shift(3).T), G3, 1, 1, None, ValueError,
     r"F\[0, 1\] = 1.0 stands above the diagonal"),
    # sizes beyond the engine's 32-bit positions, checked before anything is allocated
    ("n(p+q) beyond uint32", sp.coo_array((BIG, BIG)), np.broadcast_to(0.0, (BIG, BIG + 1)), BIG + 1, 0,
     None, ValueError, r"n·\(p\+q\) = 4295032832 exceeds"),
    ("n·m beyond uint32", sp.coo_array((BIG, BIG)), np.broadcast_to(0.0, (BIG, 1)), 1, 0, None,
     ValueError, "n·m = 4294967296 exceeds"),
]


@pytest.mark.parametrize("name,F,G,p,q,m,error,message", BAD, ids=[b[0] for b in BAD])
def test_bad_argument(name, F, G, p, q, m, error, message):
    with pytest.raises(error, match=message):
        quorvel.ldl_gs(F, G, p, q, m)


def test_result_too_large_to_allocate_says_what_and_how_large():
    # one generator broadcast to 3000 slices: their complex factors would need more bytes than
    # a 64-bit process can address (2**47), whatever the system's policy on overcommitting
    G = np.broadcast_to(np.ones((60000, 2), dtype=complex), (3000, 60000, 2))
    size = 3000 * 60000**2 * 16 / 2**40
    with pytest.raises(MemoryError, match=rf"the result L \(3000 factors of 60000 x 60000 "
                                          rf"complex128\) \({size:.1f} TiB\)"):
        quorvel.ldl_gs(sp.csr_array((60000, 60000)), G, 1, 1, check_finite=False)
