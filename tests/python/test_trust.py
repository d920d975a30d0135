"""The trust of every function that factors: each one-pass function warns exactly where ldl_gs
warns on the same input, with ldl_gs's growth, at the caller's line; a singular R names its
step; a breakdown after a near-singular minor says so; extreme pivots keep their logarithms."""

import warnings

import numpy as np
import scipy.linalg
import pytest

import quorvel

# Toeplitz first columns: definite and tame, near-singular minors in definite and indefinite
# matrices
TAME = [4.0, 1.0, 0.5, 0.2, 0.1]
CRAFTED = {
    "order-2 minor, definite start": [1.0, 1.0 - 1e-15, 0.5, 0.2],
    "five, indefinite": [1.0, 1.0 - 1e-15, -0.74, -0.27, -0.24],
    "six, indefinite": [1, 0.9999999999999982, -1.1707319757858579, -0.6131279592631117,
                        0.39718727745368554, 1.6269680845754784],
}


def _accuracy(caught):
    return [w for w in caught if issubclass(w.category, quorvel.AccuracyWarning)]


def _calls(c):
    """Each function that factors, on the Toeplitz matrix of c, with its growth."""
    F, G, p, q = quorvel.toeplitz_generator(c)
    y = np.linspace(-1.0, 1.0, len(c))
    return {
        "ldl_gs": lambda: quorvel.ldl_gs(F, G, p, q, return_growth=True)[-1],
        "factor": lambda: quorvel.factor(F, G, p, q, return_growth=True)[-1],
        "slogdet": lambda: quorvel.slogdet(F, G, p, q, method="schur", return_growth=True)[-1],
        "inertia": lambda: quorvel.inertia(F, G, p, q, method="schur", return_growth=True)[-1],
        "whiten": lambda: quorvel.whiten(F, G, p, q, y, return_growth=True)[-1],
        "quad_form": lambda: quorvel.quad_form(F, G, p, q, y, return_growth=True)[-1],
        "toeplitz_slogdet": lambda: quorvel.toeplitz_slogdet(c, method="schur", return_growth=True)[-1],
    }


@pytest.mark.parametrize("name", sorted(CRAFTED))
def test_every_function_warns_where_ldl_gs_does_with_its_growth(name):
    c = CRAFTED[name]
    growths = {}
    for call, run in _calls(c).items():
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            growths[call] = run()
        accuracy = _accuracy(caught)
        assert len(accuracy) == 1, (call, [str(w.message) for w in caught])
        assert "may be inaccurate" in str(accuracy[0].message)
        # at this line, not inside the package (factor and the Toeplitz shortcut call others)
        assert accuracy[0].filename == __file__, (call, accuracy[0].filename)
        assert accuracy[0].message.growth == growths[call]
    assert len(set(growths.values())) == 1, growths  # one figure, bit for bit
    assert growths["ldl_gs"] * len(c) * np.finfo(float).eps > 1e-8


def test_a_badly_scaled_general_generator_warns_row_wise():
    # the six-term series' generator with its last row scaled by 1e12: a general displacement
    # whose last row of R dwarfs the others; the row-wise growth sees it in every function
    F, G, p, q = quorvel.toeplitz_generator(CRAFTED["six, indefinite"])
    G = np.diag([1, 1, 1, 1, 1, 1e12]) @ G
    y = np.ones(6)
    calls = [lambda: quorvel.ldl_gs(F, G, p, q, return_growth=True)[-1],
             lambda: quorvel.slogdet(F, G, p, q, method="schur", return_growth=True)[-1],
             lambda: quorvel.inertia(F, G, p, q, method="schur", return_growth=True)[-1],
             lambda: quorvel.quad_form(F, G, p, q, y, return_growth=True)[-1]]
    growths = []
    for run in calls:
        with pytest.warns(quorvel.AccuracyWarning, match="may be inaccurate"):
            growths.append(run())
    assert len(set(growths)) == 1 and growths[0] * 6 * np.finfo(float).eps > 1e-8


def test_the_toeplitz_solve_warns_at_the_callers_line():
    c = CRAFTED["five, indefinite"]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        quorvel.toeplitz_solve(c, np.ones(len(c)), method="schur")
    accuracy = _accuracy(caught)
    assert len(accuracy) == 1 and accuracy[0].filename == __file__
    # "auto" answers from the pivoted path there, whose trust raises no flag
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        quorvel.toeplitz_solve(c, np.ones(len(c)))
    assert not _accuracy(caught)


def test_no_warning_on_a_tame_matrix_and_growth_one():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for call, run in _calls(TAME).items():
            assert run() == 1.0, call
        F, G, p, q = quorvel.toeplitz_generator(TAME)
        assert quorvel.gaussian_loglik(F, G, p, q, np.ones(5), return_growth=True)[1] == 1.0
        assert quorvel.toeplitz_loglik(TAME, np.ones(5), return_growth=True)[1] == 1.0


def test_a_batch_returns_each_slices_growth_and_names_the_worst():
    c = np.array([TAME[:4], CRAFTED["order-2 minor, definite start"], TAME[:4]])
    with pytest.warns(quorvel.AccuracyWarning, match=r"in 1 of 3 slices \(the worst: slice \(1,\)\)"):
        sign, logdet, growth = quorvel.toeplitz_slogdet(c, method="schur", return_growth=True)
    assert growth[0] == growth[2] == 1.0 and growth[1] > 1e13
    with pytest.warns(quorvel.AccuracyWarning):
        _, _, want = quorvel.ldl_gs(*quorvel.toeplitz_generator(c), return_growth=True)
    assert np.array_equal(growth, want)


def test_singular_to_working_precision_names_the_step():
    # the order-2 minor of a definite start is 4e-16 from singular: below n·ε, so singular
    c = [1.0, 0.9999999999999998, 0.25]
    F, G, p, q = quorvel.toeplitz_generator(c)
    for run in (lambda: quorvel.inertia(F, G, p, q, method="schur"), lambda: quorvel.ldl_gs(F, G, p, q)):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                run()
            except quorvel.ZeroLeadingMinorError:
                pytest.skip("the recursion met an exact zero on this processor")
        singular = [w for w in _accuracy(caught) if "singular to working precision" in str(w.message)]
        assert len(singular) == 1, [str(w.message) for w in caught]
        assert singular[0].message.step == 1
        assert "signs of d beyond step 1" in str(singular[0].message)


def test_a_numerically_singular_kernel_warns_from_its_weak_pivot():
    # exp(-(0.2 k)^2), n = 50: positive definite in exact arithmetic, singular to working
    # precision; rounding lifts its pivots off zero with both signs, the growth stays small,
    # and the weak pivot's own error exceeds the level
    c = np.exp(-(0.2 * np.arange(50)) ** 2)
    F, G, p, q = quorvel.toeplitz_generator(c)
    for run in (lambda: quorvel.inertia(F, G, p, q, method="schur"), lambda: quorvel.ldl_gs(F, G, p, q),
                lambda: quorvel.toeplitz_slogdet(c, method="schur")):
        with pytest.warns(quorvel.AccuracyWarning, match="signs of d beyond step"):
            run()


def test_a_breakdown_after_a_near_singular_minor_blames_it():
    with pytest.raises(quorvel.ZeroLeadingMinorError) as e:
        quorvel.toeplitz_slogdet([1.0, 1.0 - 1e-15, -0.33, -0.7], method="schur")
    text = str(e.value)
    assert e.value.step == 3
    assert "broke at step 3" in text and "at step 1 (order 2)" in text
    assert 'method="pivoted"' in text
    # a plain zero minor keeps the plain message
    with pytest.raises(quorvel.ZeroLeadingMinorError) as plain:
        quorvel.toeplitz_slogdet([1.0, 1.0, 0.5], method="schur")
    assert "near-singular" not in str(plain.value) and plain.value.step == 1


@pytest.mark.parametrize("x", [1e160, 3e-162])
def test_pivots_whose_squares_leave_the_range(x):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sign, logdet, growth = quorvel.slogdet(np.zeros((1, 1)), [[x]], 1, 0, method="schur", return_growth=True)
        assert (sign, growth) == (1.0, 1.0)
        assert logdet == 2.0 * np.log(x)
        f = quorvel.factor(np.zeros((1, 1)), [[x]], 1, 0)
        assert f.slogdet()[1] == logdet
        ll = quorvel.gaussian_loglik(np.zeros((1, 1)), [[x]], 1, 0, [x])
        assert ll == pytest.approx(-0.5 * (1.0 + 2.0 * np.log(x) + np.log(2 * np.pi)), rel=1e-14)


@pytest.mark.parametrize("c", [[1.0, 1.0 - 1e-15, 0.5, 0.2], [1.0, 1.0 - 1e-15, -0.74, -0.27, -0.24],
                               [1.0, 2.0, 3.0, 4.0]])
def test_auto_answers_where_the_one_pass_would_warn(c):
    # the default method pivots where the recursion cannot be trusted: the dense answer, no warning
    T = scipy.linalg.toeplitz(c)
    F, G, p, q = quorvel.toeplitz_generator(c)
    w = np.linalg.eigvalsh(T)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sign, logdet = quorvel.slogdet(F, G, p, q)
        assert quorvel.inertia(F, G, p, q) == (int(np.sum(w > 0)), int(np.sum(w < 0)))
        assert quorvel.toeplitz_slogdet(c) == pytest.approx((sign, logdet), rel=1e-15)
    ref = np.linalg.slogdet(T)
    assert sign == ref[0] and logdet == pytest.approx(ref[1], rel=1e-10)


def test_a_doubtful_factor_solves_by_the_pivoted_path():
    c = [1.0, 1.0 - 1e-15, 0.5, 0.2]
    T, b = scipy.linalg.toeplitz(c), np.array([1.0, 2.0, 3.0, 4.0])
    with pytest.warns(quorvel.AccuracyWarning):
        f = quorvel.factor(*quorvel.toeplitz_generator(c))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        x = f.solve(b)
    assert np.linalg.norm(x - np.linalg.solve(T, b)) <= 1e-8 * np.linalg.norm(x)
