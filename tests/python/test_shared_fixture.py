"""The package's results against tests/fixtures/shared.txt bit for bit, the file the R package
is held to as well: the same inputs give the same doubles in both front ends."""

import pathlib

import numpy as np
import pytest
import scipy.sparse as sp

import quorvel

FIXTURE = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "shared.txt"


def read_fixture(path):
    """{name: array} from the records of the file (dims in R's order, values column-major)."""
    lines = path.read_text().splitlines()
    out = {}
    for head, values in zip(lines[0::2], lines[1::2]):
        name, kind, *dims = head.split()
        x = np.array([float.fromhex(v) for v in values.split()])
        if kind == "complex":
            x = x[0::2] + 1j * x[1::2]
        out[name] = x.reshape([int(k) for k in dims], order="F")
    return out


def batch_first(x):
    """R's n x w x b batch as NumPy's (b, n, w)."""
    return np.moveaxis(x, -1, 0)


@pytest.fixture(scope="module")
def fx():
    return read_fixture(FIXTURE)


def same_bits(got, want):
    """Equal as doubles, bit for bit: -0.0 and NaN payloads included."""
    got, want = np.asarray(got), np.asarray(want)
    assert got.shape == want.shape, (got.shape, want.shape)
    assert got.dtype == want.dtype, (got.dtype, want.dtype)
    bits = lambda x: np.ascontiguousarray(x).view(np.uint64)
    assert np.array_equal(bits(got), bits(want))


def scalar(x):
    return np.float64(x.reshape(()))


def test_the_fixture_reads_back_exactly(fx):
    # each hex float parses to the double it was written from: the file is exact
    for name, x in fx.items():
        parts = np.column_stack([x.real.ravel(order="F"), x.imag.ravel(order="F")]).ravel() \
            if np.iscomplexobj(x) else x.ravel(order="F")
        line = FIXTURE.read_text().splitlines()[2 * list(fx).index(name) + 1]
        assert " ".join(float(v).hex() for v in parts) == line, name


@pytest.mark.parametrize("case", ["toeplitz_real", "toeplitz_complex"])
def test_toeplitz_results(fx, case):
    acf, y = fx[case + ".acf"].ravel(), fx[case + ".y"].ravel()
    F, G, p, q = quorvel.toeplitz_generator(acf)
    same_bits(G, fx[case + ".G"])
    L, d = quorvel.ldl_gs(F, G, p, q)
    same_bits(L, fx[case + ".L"])
    same_bits(d, fx[case + ".d"].ravel())
    same_bits(np.float64(quorvel.toeplitz_loglik(acf, y)), scalar(fx[case + ".loglik"]))
    same_bits(np.float64(quorvel.toeplitz_slogdet(acf)[1]), scalar(fx[case + ".logdet"]))
    # the stored factor's two triangular solves hold the shared bits; toeplitz_solve, which
    # stores no factor, agrees to rounding
    same_bits(quorvel.factor(F, G, p, q).solve(y), fx[case + ".solve"].ravel())
    np.testing.assert_allclose(quorvel.toeplitz_solve(acf, y), fx[case + ".solve"].ravel(),
                               rtol=1e-12, atol=1e-13)


def test_block_toeplitz_results(fx):
    F, G, p, q = quorvel.block_toeplitz_generator(fx["block.T"])
    y = fx["block.y"].ravel()
    same_bits(G, fx["block.G"])
    L, d = quorvel.ldl_gs(F, G, p, q)
    same_bits(L, fx["block.L"])
    same_bits(d, fx["block.d"].ravel())
    same_bits(np.float64(quorvel.gaussian_loglik(F, G, p, q, y)), scalar(fx["block.loglik"]))
    same_bits(np.float64(quorvel.slogdet(F, G, p, q)[1]), scalar(fx["block.logdet"]))
    same_bits(quorvel.whiten(F, G, p, q, y), fx["block.whiten"].ravel())


def test_general_generator_results(fx):
    F, G, B = sp.csr_array(fx["general.F"]), fx["general.G"], fx["general.B"]
    L, d, growth = quorvel.ldl_gs(F, G, 2, 1, return_growth=True)
    same_bits(L, fx["general.L"])
    same_bits(d, fx["general.d"].ravel())
    same_bits(np.float64(growth), scalar(fx["general.growth"]))
    same_bits(quorvel.whiten(F, G, 2, 1, B), fx["general.whiten"])
    same_bits(quorvel.gaussian_loglik(F, G, 2, 1, B), fx["general.loglik"].ravel())
    same_bits(np.float64(quorvel.slogdet(F, G, 2, 1)[1]), scalar(fx["general.logdet"]))


def test_batch_results(fx):
    acfs, Y = fx["batch.acf"].T, fx["batch.y"].T
    n = acfs.shape[1]
    same_bits(quorvel.toeplitz_loglik(acfs, Y), fx["batch.loglik"].ravel())
    same_bits(quorvel.toeplitz_slogdet(acfs)[1], fx["batch.logdet"].ravel())
    Gs = batch_first(fx["batch.G"])
    same_bits(np.stack([quorvel.toeplitz_generator(c)[1] for c in acfs]), Gs)
    Ls, ds, growths = quorvel.ldl_gs(quorvel.shift(n), Gs, 1, 1, return_growth=True)
    same_bits(Ls, batch_first(fx["batch.L"]))
    same_bits(ds, fx["batch.d"].T)
    same_bits(growths, fx["batch.growth"].ravel())
    same_bits(quorvel.whiten(quorvel.shift(n), Gs, 1, 1, Y), fx["batch.whiten"].T)


@pytest.mark.parametrize("case", ["long_real", "long_complex"])
def test_long_series_sums(fx, case):
    # a thousand logarithms: log |l|^2 summed in index order, the order both front ends state
    acf, y = fx[case + ".acf"].ravel(), fx[case + ".y"].ravel()
    same_bits(np.float64(quorvel.toeplitz_loglik(acf, y)), scalar(fx[case + ".loglik"]))
    same_bits(np.float64(quorvel.toeplitz_slogdet(acf)[1]), scalar(fx[case + ".logdet"]))
