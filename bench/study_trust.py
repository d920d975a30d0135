"""The trust study: does any function that factors return a wrong answer without a warning?

Runs every function that factors (ldl_gs, factor().solve, slogdet, inertia, quad_form, whiten,
gaussian_loglik, toeplitz_slogdet, toeplitz_loglik) on random and crafted indefinite,
near-singular and numerically singular matrices (n = 4..3000) and on a well-conditioned definite
set of the same size, and compares each answer with a reference: mpmath at 60 digits where n is
small or the double-precision reference is unsure, else NumPy's eigenvalues and LU where their
own error bound is far below the tolerance.  An answer is wrong when it is off by more than 1e-6
relative (log-determinants: 1e-6 absolute, the determinant's relative error; the inertia and the
sign: any difference).  Prints the summary table bench/README.md carries.

    PYTHONPATH=build/python /usr/bin/python3 bench/study_trust.py [--cases N] [--seed S]
"""

import argparse
import math
import sys
import time
import warnings

import mpmath
import numpy as np
import scipy.linalg

import quorvel

TOL = 1e-6
EPS = np.finfo(float).eps
mpmath.mp.dps = 60


# ---------------------------------------------------------------- matrices and their references

def dense_from_generator(G, p, q):
    """R of R - F R F^T = G J G^T with F the down-shift, in mpmath: R(i,j) = M(i,j) + R(i-1,j-1)."""
    n = G.shape[0]
    g = mpmath.matrix([[mpmath.mpf(float(x)) for x in row] for row in G])
    J = [1] * p + [-1] * q
    R = mpmath.matrix(n, n)
    for i in range(n):
        for j in range(n):
            m = mpmath.fsum(J[c] * g[i, c] * g[j, c] for c in range(p + q))
            R[i, j] = m + (R[i - 1, j - 1] if i > 0 and j > 0 else 0)
    return R


def toeplitz_mp(c):
    n = len(c)
    return mpmath.matrix([[mpmath.mpf(float(c[abs(i - j)])) for j in range(n)] for i in range(n)])


class Reference:
    """sign, log|det|, inertia, b^T R^-1 b and R^-1 b of R, or None where not sure."""

    def __init__(self, R_np, R_mp, b):
        self.sure = True
        n = R_np.shape[0]
        lam = np.linalg.eigvalsh(R_np)
        norm = np.max(np.abs(lam))
        err = 4 * n * EPS * norm  # eigvalsh's absolute error, with room
        small = np.min(np.abs(lam))
        numpy_sure = small > 1e4 * err and np.sum(err / np.abs(lam)) < 1e-9
        if numpy_sure:
            self.inertia = (int(np.sum(lam > 0)), int(np.sum(lam < 0)))
            self.sign = float(np.prod(np.sign(lam)))
            self.logdet = float(np.sum(np.log(np.abs(lam))))
            self.x = np.linalg.solve(R_np, b)
            self.quad = float(b @ self.x)
        elif R_mp is not None:
            E = mpmath.eigsy(R_mp, eigvals_only=True)
            vals = [E[i] for i in range(n)]
            self.inertia = (sum(1 for v in vals if v > 0), sum(1 for v in vals if v < 0))
            if any(v == 0 for v in vals):
                self.sure = False
                return
            self.sign = float(mpmath.sign(mpmath.fprod(vals)))
            self.logdet = float(mpmath.fsum(mpmath.log(abs(v)) for v in vals))
            bm = mpmath.matrix([mpmath.mpf(float(x)) for x in b])
            xm = mpmath.lu_solve(R_mp, bm)
            self.x = np.array([float(xm[i]) for i in range(n)])
            self.quad = float(mpmath.fsum(bm[i] * xm[i] for i in range(n)))
        else:
            self.sure = False
        if self.sure:
            self.definite = self.inertia[1] == 0


# ---------------------------------------------------------------- the cases

def crafted():
    """(name, kind, c or (F, G, p, q)) of the crafted cases."""
    out = [
        ("c=[1,1-1e-15,0.5,0.2]", "near-singular", [1, 1 - 1e-15, 0.5, 0.2]),
        ("c=[1,1-1e-15,-0.74,-0.27,-0.24]", "indefinite", [1, 1 - 1e-15, -0.74, -0.27, -0.24]),
        ("c=[1,1-1e-15,-0.33,-0.7]", "indefinite", [1, 1 - 1e-15, -0.33, -0.7]),
    ]
    six = [1, 0.9999999999999982, -1.1707319757858579, -0.6131279592631117, 0.39718727745368554,
           1.6269680845754784]
    out.append(("c=six (indefinite)", "indefinite", six))
    F, G, p, q = quorvel.toeplitz_generator(six)
    out.append(("six scaled by D=diag(1,..,1e12)", "indefinite",
                (F, np.diag([1, 1, 1, 1, 1, 1e12]) @ G, p, q)))
    out.append(("Gaussian kernel exp(-(0.2k)^2), n=50", "singular",
                np.exp(-(0.2 * np.arange(50)) ** 2)))
    return out


def random_cases(rng, count):
    """count random cases across the kinds, as (name, kind, c or generator)."""
    out = []
    for t in range(count):
        kind = ("indefinite", "near-singular", "singular", "scaled")[t % 4]
        n = int(rng.choice([4, 5, 6, 8, 10, 12, 16, 24, 32])) if t % 50 else int(
            rng.choice([64, 200, 500, 1000, 3000]) if t % 200 == 0 else rng.choice([64, 128, 200]))
        if kind == "indefinite":
            c = rng.standard_normal(n) * np.exp(-rng.uniform(0, 0.5) * np.arange(n))
            c[0] = rng.uniform(-0.5, 2.0)
            out.append((f"random indefinite n={n}", kind, c))
        elif kind == "near-singular":
            c = rng.standard_normal(n) * 0.5 * np.exp(-0.3 * np.arange(n))
            c[0] = 1.0
            c[1] = 1.0 - 10.0 ** -rng.uniform(6, 16)
            out.append((f"near-singular minor n={n}", kind, c))
        elif kind == "singular":
            if rng.random() < 0.5:  # a Gaussian kernel, singular to working precision
                a = rng.uniform(0.05, 0.5)
                out.append((f"Gaussian kernel a={a:.2f} n={n}", kind,
                            np.exp(-(a * np.arange(n)) ** 2)))
            else:  # r < n cosines: positive semidefinite of rank 2r, plus a shift of ±tiny
                r = max(1, int(rng.integers(1, max(2, n // 3))))
                theta, w = rng.uniform(0, np.pi, r), rng.uniform(0.1, 1, r)
                c = np.array([np.sum(w * np.cos(theta * k)) for k in range(n)])
                c[0] += rng.choice([-1, 1]) * 10.0 ** -rng.uniform(8, 15)
                out.append((f"rank {2 * r} of {n} cosines", kind, c))
        else:  # a Toeplitz generator with its last row scaled: a general displacement
            n = min(n, 32)
            c = rng.standard_normal(n) * np.exp(-0.3 * np.arange(n))
            c[0] = rng.uniform(-0.5, 2.0)
            F, G, p, q = quorvel.toeplitz_generator(c)
            D = np.ones(n)
            D[-1] = 10.0 ** rng.uniform(3, 12)
            out.append((f"scaled generator n={n}", "indefinite", (F, D[:, None] * G, p, q)))
    return out


def definite_cases(rng, count):
    out = []
    for t in range(count):
        n = int(rng.choice([4, 8, 16, 32, 64, 128])) if t % 100 else 1000
        if t % 2:
            rho = rng.uniform(-0.9, 0.9)
            out.append((f"AR(1) rho={rho:.2f} n={n}", "definite", rho ** np.arange(n)))
        else:
            c = rng.standard_normal(n) * np.exp(-0.8 * np.arange(n))
            c[0] = np.sum(np.abs(c[1:])) * 2 + 1.0  # diagonally dominant: well conditioned
            out.append((f"dominant n={n}", "definite", c))
    return out


# ---------------------------------------------------------------- running one case

def run(f):
    """(value, warned, error) of f()."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            value, error = f(), None
        except (np.linalg.LinAlgError, quorvel.ZeroLeadingMinorError,
                quorvel.NonFiniteFactorError) as e:
            value, error = None, e
    warned = any(issubclass(w.category, quorvel.AccuracyWarning) for w in caught)
    return value, warned, error


def study_case(name, kind, source, rng):
    if isinstance(source, tuple):
        F, G, p, q = source
        toeplitz = None
    else:
        toeplitz = np.asarray(source, dtype=float)
        F, G, p, q = quorvel.toeplitz_generator(toeplitz)
    n = G.shape[0]
    b = rng.standard_normal(n)
    if toeplitz is not None:
        R_np = scipy.linalg.toeplitz(toeplitz)
        R_mp = toeplitz_mp(toeplitz) if n <= 64 else None
    else:
        R_mp = dense_from_generator(G, p, q)
        R_np = np.array(R_mp.tolist(), dtype=float)
    ref = Reference(R_np, R_mp, b)
    if not ref.sure:
        return None
    results = []  # (function, right or None when not judged, warned, error, LAPACK as far off)
    # LAPACK's answers (NumPy's LU and eigenvalues) to the same questions: where a silently
    # wrong answer of ours is matched by an error of LAPACK's at least a tenth as large, the
    # matrix is too ill-conditioned for any backward-stable method, not misled by the recursion
    with np.errstate(all="ignore"):
        np_sign, np_logdet = np.linalg.slogdet(R_np)
        lam = np.linalg.eigvalsh(R_np)
        np_inertia = (int(np.sum(lam > 0)), int(np.sum(lam < 0)))
        try:
            np_x = np.linalg.solve(R_np, b)
        except np.linalg.LinAlgError:
            np_x = np.full(n, np.nan)
    np_quad = float(b @ np_x)
    rel = lambda a, w: abs(a - w) / max(abs(w), 1e-300)
    lapack_err = {
        "slogdet": (np_sign != ref.sign, abs(np_logdet - ref.logdet)),
        "inertia": (np_inertia != ref.inertia, 0.0),
        "quad_form": (False, rel(np_quad, ref.quad)),
        "whiten": (False, rel(np_quad, ref.quad)),
        "factor.solve": (False, np.linalg.norm(np_x - ref.x) / np.linalg.norm(ref.x)),
        "ldl_gs": (False, 0.0),
    }
    lapack_err["gaussian_loglik"] = (False, 0.5 * (abs(np_logdet - ref.logdet) + abs(np_quad - ref.quad)))
    lapack_err["toeplitz_slogdet"] = lapack_err["slogdet"]
    lapack_err["toeplitz_loglik"] = lapack_err["gaussian_loglik"]

    def judge(fname, f, check, ours=None):
        value, warned, error = run(f)
        right = None if value is None else bool(check(value))
        alike = False
        if right is False and ours is not None:
            flip, theirs = lapack_err[fname]
            alike = flip or theirs >= 0.1 * ours(value)
        results.append((fname, right, warned, error is not None, alike))

    close = lambda a, w: abs(a - w) <= TOL * max(abs(w), 1e-300)
    det_err = lambda v: abs(v[1] - ref.logdet)
    judge("slogdet", lambda: quorvel.slogdet(F, G, p, q),
          lambda v: v[0] == ref.sign and abs(v[1] - ref.logdet) <= TOL, det_err)
    judge("inertia", lambda: quorvel.inertia(F, G, p, q), lambda v: tuple(v) == ref.inertia,
          lambda v: np.inf)
    judge("quad_form", lambda: quorvel.quad_form(F, G, p, q, b), lambda v: close(v, ref.quad),
          lambda v: rel(v, ref.quad))
    def whitened_quad(y):  # y^T diag(d) y = b^T R^-1 b, d the pass's own signs
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            d = quorvel.ldl_gs(F, G, p, q)[1]
        return close(float(np.sum(d * y ** 2)), ref.quad)
    def whitened_err(y):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            d = quorvel.ldl_gs(F, G, p, q)[1]
        return rel(float(np.sum(d * y ** 2)), ref.quad)
    judge("whiten", lambda: quorvel.whiten(F, G, p, q, b), whitened_quad, whitened_err)
    judge("ldl_gs", lambda: quorvel.ldl_gs(F, G, p, q),
          lambda v: np.linalg.norm(R_np - (v[0] * v[1]) @ v[0].T) <= TOL * np.linalg.norm(R_np))
    judge("factor.solve", lambda: quorvel.factor(F, G, p, q).solve(b),
          lambda v: np.linalg.norm(v - ref.x) <= TOL * np.linalg.norm(ref.x),
          lambda v: np.linalg.norm(v - ref.x) / np.linalg.norm(ref.x))
    loglik = -0.5 * (ref.quad + ref.logdet + n * math.log(2 * math.pi))
    definite_ok = lambda v: ref.definite and close(v, loglik)
    ll_err = lambda v: abs(v - loglik) if ref.definite else np.inf
    judge("gaussian_loglik", lambda: quorvel.gaussian_loglik(F, G, p, q, b), definite_ok, ll_err)
    if toeplitz is not None:
        judge("toeplitz_slogdet", lambda: quorvel.toeplitz_slogdet(toeplitz),
              lambda v: v[0] == ref.sign and abs(v[1] - ref.logdet) <= TOL, det_err)
        judge("toeplitz_loglik", lambda: quorvel.toeplitz_loglik(toeplitz, b), definite_ok, ll_err)
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cases", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=20270103)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    t0 = time.time()
    hard = crafted() + random_cases(rng, args.cases)
    tame = definite_cases(rng, len(hard))
    tally = {}
    silent_wrong, examples, unsure = 0, [], 0
    warned_right = warned_total = 0
    for group, cases in (("hard", hard), ("definite", tame)):
        for name, kind, source in cases:
            res = study_case(name, kind, source, rng)
            if res is None:
                unsure += 1
                continue
            key = (group, kind)
            row = tally.setdefault(key, dict(cases=0, calls=0, warned=0, errors=0, wrong=0,
                                             silent_wrong=0, lapack_alike=0, warned_right=0,
                                             warned_cases=0))
            row["cases"] += 1
            row["warned_cases"] += any(r[2] for r in res)
            for fname, right, warned, error, alike in res:
                row["calls"] += 1
                row["warned"] += warned
                row["errors"] += error
                if right is False:
                    row["wrong"] += 1
                if right is False and not warned and not error:
                    if alike:
                        row["lapack_alike"] += 1
                    else:
                        row["silent_wrong"] += 1
                        silent_wrong += 1
                        if len(examples) < 12:
                            examples.append(f"{name}: {fname}")
                if warned and right is not None:
                    row["warned_right"] += right
                    if group == "hard" and kind != "definite":
                        warned_total += 1
                        warned_right += right
    print(f"{'set':9s} {'kind':14s} {'cases':>6s} {'calls':>6s} {'warned':>7s} {'errors':>7s} "
          f"{'wrong':>6s} {'silent wrong':>13s} {'LAPACK alike':>13s} {'cases warned':>13s}")
    for (group, kind), r in sorted(tally.items()):
        print(f"{group:9s} {kind:14s} {r['cases']:6d} {r['calls']:6d} {r['warned']:7d} "
              f"{r['errors']:7d} {r['wrong']:6d} {r['silent_wrong']:13d} {r['lapack_alike']:13d} "
              f"{r['warned_cases']:13d}")
    print(f"cases whose reference was not sure (left out): {unsure}")
    if warned_total:
        print(f"warned answers on the hard cases that were right anyway: {warned_right} of "
              f"{warned_total} ({100.0 * warned_right / warned_total:.1f}%)")
    print(f"silently wrong answers (LAPACK's own answer right): {silent_wrong}")
    for e in examples:
        print("  ", e)
    print(f"time {time.time() - t0:.0f} s")
    return 1 if silent_wrong else 0


if __name__ == "__main__":
    sys.exit(main())
