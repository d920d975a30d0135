"""The one-pass functions and factor over batches: each slice's bits as a single call on it, right-hand
sides read and broadcast against the batch, failing slices raised or marked with their steps."""

import numpy as np
import pytest

import quorvel
from conftest import random_lower


def _definite_batch(rng, lead, n, complex_):
    """Toeplitz generators of positive definite matrices, one per slice, and F = shift(n)."""
    c = 0.6 ** np.arange(n) * rng.uniform(-1, 1, lead + (n,))
    if complex_:
        c = c * np.exp(2j * np.pi * rng.random(lead + (n,)))
    c[..., 0] = 2.5
    return quorvel.toeplitz_generator(c)


def _indefinite_batch(rng, lead, n, complex_):
    """A random sparse F and generators with positive and negative steps."""
    F = random_lower(rng, n, 0.2, complex_)
    G = rng.standard_normal(lead + (n, 3)) * [1.0, 0.3, 0.3]
    if complex_:
        G = G + 1j * rng.standard_normal(lead + (n, 3)) * [1.0, 0.3, 0.3]
    return F, G, 2, 1


def _rhs(rng, shape, complex_):
    B = rng.standard_normal(shape)
    return B + 1j * rng.standard_normal(shape) if complex_ else B


def _same(a, b):
    """Equal bits, NaN in the same places; tuples entry by entry."""
    if isinstance(a, tuple):
        assert len(a) == len(b)
        for x, y in zip(a, b):
            _same(x, y)
        return
    np.testing.assert_array_equal(np.asarray(a), np.asarray(b))


# (name, the call on (F, G, p, q, B, **kw), whether it takes B, whether R must be definite)
FUNCTIONS = [
    ("slogdet", lambda F, G, p, q, B, **kw: quorvel.slogdet(F, G, p, q, method="schur", **kw),
     False, False),
    ("inertia", lambda F, G, p, q, B, **kw: quorvel.inertia(F, G, p, q, method="schur", **kw),
     False, False),
    ("whiten", lambda F, G, p, q, B, **kw: quorvel.whiten(F, G, p, q, B, **kw), True, False),
    ("quad_form", lambda F, G, p, q, B, **kw: quorvel.quad_form(F, G, p, q, B, **kw), True, False),
    ("gaussian_loglik", lambda F, G, p, q, B, **kw: quorvel.gaussian_loglik(F, G, p, q, B, **kw),
     True, True),
]
FUNCTION_IDS = [f[0] for f in FUNCTIONS]

# (name, leading shape of G, shape of B given n, the leading shape of the results)
RIGHT_HAND_SIDES = [
    ("one vector for all", (4,), lambda n: (n,), (4,)),
    ("a vector per slice", (2, 3), lambda n: (2, 3, n), (2, 3)),
    ("columns per slice", (3,), lambda n: (3, n, 2), (3,)),
    ("one (n, k) for all, given a leading 1", (3,), lambda n: (1, n, 2), (3,)),
    ("a batch of B with one G", (), lambda n: (4, n, 2), (4,)),
    ("broadcast both", (3, 1), lambda n: (1, 2, n), (3, 2)),
]


# every function with every B; without B, the batch is G's alone
_PAIRS = [pytest.param(f, r, id=f"{f[0]}, {r[0]}") for f in FUNCTIONS for r in RIGHT_HAND_SIDES
          if f[2] or r[1] != ()]


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
@pytest.mark.parametrize("function,rhs", _PAIRS)
def test_each_slice_has_the_bits_of_a_single_call(rng, function, rhs, complex_, threads):
    name, call, takes_B, definite = function
    _, g_lead, b_shape, lead = rhs
    n = 24
    make = _definite_batch if definite else _indefinite_batch
    F, G, p, q = make(rng, g_lead, n, complex_)
    B = _rhs(rng, b_shape(n), complex_) if takes_B else None
    if not takes_B:
        lead = g_lead
    batch = call(F, G, p, q, B, threads=threads)
    G_all = np.broadcast_to(G, lead + G.shape[-2:])
    vectors = takes_B and (B.ndim == 1 or B.ndim == G.ndim - 1)
    if takes_B:
        core = B.shape[-1:] if vectors else B.shape[-2:]
        B_all = np.broadcast_to(B, lead + core)
    for k in np.ndindex(*lead):
        single = call(F, G_all[k], p, q, B_all[k] if takes_B else None)
        got = tuple(r[k] for r in batch) if isinstance(batch, tuple) else batch[k]
        _same(got, single)


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_toeplitz_shortcuts_on_a_batch_of_columns(rng, complex_):
    n = 20
    c = 0.6 ** np.arange(n) * rng.uniform(-1, 1, (2, 3, n))
    c[..., 0] = 2.0
    y = _rhs(rng, (3, n), complex_)  # a vector per slice of the trailing axis, broadcast
    b = _rhs(rng, (n, 2), complex_)[None, None]  # one (n, k) for all: as many axes as c + 1
    sign, logdet = quorvel.toeplitz_slogdet(c, threads=2)
    loglik = quorvel.toeplitz_loglik(c, np.broadcast_to(y, (2, 3, n)))
    x = quorvel.toeplitz_solve(c, b)
    assert sign.shape == logdet.shape == loglik.shape == (2, 3) and x.shape == (2, 3, n, 2)
    for k in np.ndindex(2, 3):
        assert (sign[k], logdet[k]) == quorvel.toeplitz_slogdet(c[k])
        assert loglik[k] == quorvel.toeplitz_loglik(c[k], y[k[1]])
        np.testing.assert_array_equal(x[k], quorvel.toeplitz_solve(c[k], b[0, 0]))


def test_factor_of_a_batch_is_an_array_of_the_single_factorizations(rng):
    F, G, p, q = _indefinite_batch(rng, (2, 3), 16, True)
    fs = quorvel.factor(F, G, p, q, threads=2)
    assert fs.shape == (2, 3) and fs.dtype == object
    for k in np.ndindex(2, 3):
        f = quorvel.factor(F, G[k], p, q)
        np.testing.assert_array_equal(fs[k].L, f.L)
        np.testing.assert_array_equal(fs[k].d, f.d)
        assert fs[k].slogdet() == f.slogdet()
        assert not fs[k].L.flags.writeable


# ---------------------------------------------------------------------------------------------
# Failing slices
# ---------------------------------------------------------------------------------------------

def _failing_batch():
    """Toeplitz slices of order 4, four of them failing at a known step, with their outcome:
    (c, [(slice, error class, step)])."""
    c = np.tile([2.0, 0.5, 0.2, 0.1], (7, 1))
    c[1, :2] = 1.0           # leading minor [[1, 1], [1, 1]]: zero at step 1
    c[3, 0] = 0.0            # zero diagonal: zero at step 0
    c[4, 2] = np.nan         # a NaN reaches the J-norm of row 2 at step 2
    c[5] = [1.0, 1e160, 0.0, 0.0]    # overflow: squares beyond the range, NaN from step 2 on
    c[6] = [1.0, 0.0, 2.0, 0.0]      # indefinite: the pivot of step 2 is negative
    return c, [(1, quorvel.ZeroLeadingMinorError, 1), (3, quorvel.ZeroLeadingMinorError, 0),
               (4, quorvel.NonFiniteFactorError, 2), (5, quorvel.NonFiniteFactorError, 2)]


@pytest.mark.parametrize("name,call,takes_B,definite", FUNCTIONS, ids=FUNCTION_IDS)
def test_errors_nan_marks_the_failing_slices_and_counts_their_steps(name, call, takes_B, definite):
    c, failing = _failing_batch()
    F, G, p, q = quorvel.toeplitz_generator(c)
    B = np.arange(1.0, 5.0) if takes_B else None
    *results, info = call(F, G, p, q, B, errors="nan", threads=2, check_finite=False)
    expected = np.full(7, 4)
    for k, _, step in failing:
        expected[k] = step
    if definite:
        expected[6] = 2
    np.testing.assert_array_equal(info, expected)
    assert info.dtype == np.int64
    for r in results:
        for k in range(7):
            assert np.isnan(r[k]).all() == (info[k] < 4)
    for k in np.flatnonzero(info == 4):
        _same(tuple(r[k] for r in results) if len(results) > 1 else results[0][k],
              call(F, G[k], p, q, B))


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("name,call,takes_B,definite", FUNCTIONS, ids=FUNCTION_IDS)
def test_errors_raise_names_the_first_failing_slice(name, call, takes_B, definite, threads):
    c, failing = _failing_batch()
    F, G, p, q = quorvel.toeplitz_generator(c)
    B = np.arange(1.0, 5.0) if takes_B else None
    for k, error, step in failing:
        first = G.copy()
        first[:k] = G[0]  # slice k fails first
        with pytest.raises(error) as e:
            call(F, first, p, q, B, threads=threads, check_finite=False)
        assert f"slice ({k},)" in str(e.value) and f"at step {step}" in str(e.value)
        assert e.value.slice == (k,) and e.value.step == step and e.value.L is None
        with pytest.raises(error) as factor:  # the signs as far as the factor came
            quorvel.ldl_gs(F, G[k], p, q, check_finite=False)
        np.testing.assert_array_equal(e.value.d, factor.value.d)
    if definite:
        first = G.copy()
        first[:6] = G[0]
        with pytest.raises(np.linalg.LinAlgError, match=r"not positive definite in slice \(6,\): "
                                                        "the pivot of step 2 is negative"):
            call(F, first, p, q, B, threads=threads, check_finite=False)


def test_a_nan_J_norm_is_non_finite_not_a_zero_leading_minor():
    """The fault: the one-pass functions took the engine's stop at a NaN J-norm for a zero
    leading minor, and told of a singular matrix where a NaN had come in."""
    F, G, p, q = quorvel.toeplitz_generator([2.0, 0.5, np.nan, 0.1])
    for call in (lambda: quorvel.slogdet(F, G, p, q, method="schur", check_finite=False),
                 lambda: quorvel.whiten(F, G, p, q, np.ones(4), check_finite=False)):
        with pytest.raises(quorvel.NonFiniteFactorError, match="overflow or NaN at step 2") as e:
            call()
        assert e.value.slice is None and np.array_equal(e.value.d, [1.0, 1.0])


def test_overflow_is_reported_at_the_step_the_factor_reports_it():
    F, G, p, q = quorvel.toeplitz_generator([1.0, 1e160, 0.0, 0.0])
    with pytest.raises(quorvel.NonFiniteFactorError) as factor:
        quorvel.ldl_gs(F, G, p, q)
    for call in (lambda: quorvel.slogdet(F, G, p, q, method="schur"),
                 lambda: quorvel.whiten(F, G, p, q, np.ones(4)),
                 lambda: quorvel.gaussian_loglik(F, G, p, q, np.ones(4))):
        with pytest.raises(quorvel.NonFiniteFactorError) as e:
            call()
        assert e.value.step == factor.value.step
        np.testing.assert_array_equal(e.value.d, factor.value.d)


@pytest.mark.parametrize("where,name", [("G", "G"), ("B", "y")])
def test_non_finite_input_is_an_argument_error_naming_the_slice(rng, where, name):
    F, G, p, q = _definite_batch(rng, (3, 2), 6, False)
    y = rng.standard_normal((3, 2, 6))
    (G if where == "G" else y)[2, 1, 4] = np.inf
    for errors in ("raise", "nan"):
        with pytest.raises(ValueError, match=rf"{name} holds NaN or infinity in slice \(2, 1\)"):
            quorvel.gaussian_loglik(F, G, p, q, y, errors=errors)


@pytest.mark.parametrize("G_lead,B_shape,message", [
    ((3,), (2, 6), r"the leading dimensions of G \(3,\) and B \(2,\) do not broadcast"),
    ((3,), (6, 2), r"got \(6, 2\): with one dimension less than G it holds vectors, and its last axis has length 2; one \(6, k\)"),
    ((), (5,), r"B must have shape \(\.\.\., 6\)"),
])
def test_right_hand_sides_that_do_not_fit_the_batch(rng, G_lead, B_shape, message):
    F, G, p, q = _definite_batch(rng, G_lead, 6, False)
    with pytest.raises(ValueError, match=message):
        quorvel.whiten(F, G, p, q, np.ones(B_shape))


# (name, the call on one G and right-hand sides y) over a batch of vectors under one covariance
_ONE_COVARIANCE = [
    ("gaussian_loglik", lambda c, y, **kw: quorvel.gaussian_loglik(*quorvel.toeplitz_generator(c), y, **kw)),
    ("toeplitz_loglik", lambda c, y, **kw: quorvel.toeplitz_loglik(c, y, **kw)),
    ("whiten", lambda c, y, **kw: quorvel.whiten(*quorvel.toeplitz_generator(c), y, **kw)),
    ("quad_form", lambda c, y, **kw: quorvel.quad_form(*quorvel.toeplitz_generator(c), y, **kw)),
    ("toeplitz_solve", lambda c, y, **kw: quorvel.toeplitz_solve(c, y)),
]


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
@pytest.mark.parametrize("lead", [(1,), (7,), (2, 3)])
@pytest.mark.parametrize("name,call", _ONE_COVARIANCE, ids=[c[0] for c in _ONE_COVARIANCE])
def test_a_batch_of_vectors_under_one_covariance(rng, name, call, lead, complex_):
    n = 24
    c = 0.6 ** np.arange(n) * rng.uniform(-1, 1, n)
    c[0] = 2.5
    y = _rhs(rng, lead + (n,), complex_)
    got = call(c, y)
    assert np.shape(got) == (lead + (n,) if name in ("whiten", "toeplitz_solve") else lead)
    for k in np.ndindex(*lead):
        _same(np.asarray(got[k]), np.asarray(call(c, y[k])))


def test_a_batch_of_vectors_under_one_failing_covariance(rng):
    n = 12
    c = 0.6 ** np.arange(n)
    c[:2] = 1.0  # the leading 2×2 minor singular: zero at step 1
    y = rng.standard_normal((5, n))
    F, G, p, q = quorvel.toeplitz_generator(c)
    for call in (quorvel.gaussian_loglik, quorvel.whiten):
        with pytest.raises(quorvel.ZeroLeadingMinorError) as e:
            call(F, G, p, q, y)
        assert e.value.step == 1 and e.value.slice is None  # one G: no slice to name
        values, info = call(F, G, p, q, y, errors="nan")
        assert np.isnan(values).all() and values.shape[0] == 5
        np.testing.assert_array_equal(info, [1] * 5)
    with pytest.raises(ValueError, match=r"^y holds NaN or infinity \(check_finite"):  # no slice
        quorvel.gaussian_loglik(*quorvel.toeplitz_generator(0.5 ** np.arange(n)),
                                np.where(np.arange(n) == 3, np.inf, y))


def test_a_square_right_hand_side_is_columns(rng):
    n = 5
    c = 0.5 ** np.arange(n)
    c[0] = 2.0
    F, G, p, q = quorvel.toeplitz_generator(c)
    B = rng.standard_normal((n, n))
    ll = quorvel.gaussian_loglik(F, G, p, q, B)
    _same(ll, np.array([quorvel.gaussian_loglik(F, G, p, q, B[:, j]) for j in range(n)]))
    rows = quorvel.gaussian_loglik(F, G, p, q, B[:, None, :])[:, 0]  # n vectors: its rows
    _same(rows, np.array([quorvel.gaussian_loglik(F, G, p, q, B[i]) for i in range(n)]))


@pytest.mark.parametrize("shape,message", [
    ((3, 7), r"y must have shape \(\.\.\., 6\) \(vectors, one result each\) or \(\.\.\., 6, k\) "
             r"\(k columns\), got \(3, 7\): neither its last axis \(vectors\) nor the one before "
             r"it \(columns\) is 6 long"),
    ((7,), r"got \(7,\): its length is 7"),
    ((2, 7, 3), r"got \(2, 7, 3\): neither"),
])
def test_the_shape_message_says_what_it_got_and_what_it_expected(shape, message):
    F, G, p, q = quorvel.toeplitz_generator([2.0, 0.5, 0.1, 0.0, 0.0, 0.0])
    with pytest.raises(ValueError, match=message):
        quorvel.gaussian_loglik(F, G, p, q, np.ones(shape))


@pytest.mark.parametrize("complex_", [False, True], ids=["real", "complex"])
def test_the_form_of_a_vector_has_the_bits_of_the_matrix_of_forms(rng, complex_):
    # a vector's form comes from the library's sums, a k-column B's from the k×k matrix
    F, G, p, q = _indefinite_batch(rng, (), 30, complex_)
    B = _rhs(rng, (30, 4), complex_)
    Q = quorvel.quad_form(F, G, p, q, B)
    for j in range(4):
        assert quorvel.quad_form(F, G, p, q, B[:, j]) == Q[j, j].real
    _same(quorvel.quad_form(F, G, p, q, B.T), np.diagonal(Q).real.copy())
