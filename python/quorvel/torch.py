"""quorvel's log-likelihoods, log-determinants and solves as differentiable PyTorch functions.

    import torch, quorvel.torch
    c = torch.tensor([2.0, 0.5, 0.25], dtype=torch.float64, requires_grad=True)
    y = torch.tensor([0.3, -1.0, 0.7], dtype=torch.float64)
    quorvel.torch.toeplitz_loglik(c, y).backward()      # c.grad = dl/dc

Each function is a torch.autograd.Function on float64 or complex128 CPU tensors: the forward pass
is the package's (NumPy) function, the backward pass its gradient.  F, p and q are given as to the
package's functions and carry no gradient; G (..., n, p + q), c (..., n), y and b (..., n)
differentiate, their leading dimensions broadcasting into a batch.  Where no input needs a
gradient the log-likelihoods run the package's one pass for the value alone.

Complex tensors: for a real loss PyTorch propagates dL/dRe z + i·dL/dIm z, the form in which the
package gives its gradients, so they pass unchanged; the imaginary part of c[0] does not enter T
(its gradient is 0).  A real input's gradient is the real part of the complex one.

Costs of the backward passes (n the order, r = p + q, k right-hand sides):
    gaussian_loglik, toeplitz_loglik  none: the package's gradient comes with the value from one
                     call (grad=True), O(n²·r); Toeplitz O(n²)
    slogdet          one k = 0 log-likelihood gradient, O(n²·r); R indefinite: R⁻¹ formed and
                     Σ F^jᴴ·R⁻¹·F^j summed, O(n³ + n²·nnz(F)) time, O(n²) memory
    toeplitz_slogdet one k = 0 log-likelihood gradient, O(n²); T indefinite: T⁻¹ formed, O(n³)
    solve            one solve with the kept factor, O(n²·k), and a sum over the Krylov vectors
                     F^jᴴ·x, F^jᴴ·b̄, j < n (products by Fᴴ): O(n·(nnz(F)·k + n·k·r))
    toeplitz_solve   one more solve, O(n²·k) (or the package's superfast path), and two
                     correlations by FFT, O(k·n log n); O(n·k) memory, no factor kept
solve keeps each slice's factor (n² numbers) from the forward pass.
"""

import numpy as np
import scipy.sparse
import torch
from torch.autograd.function import once_differentiable

import quorvel

__all__ = ["gaussian_loglik", "slogdet", "solve", "toeplitz_loglik", "toeplitz_slogdet",
           "toeplitz_solve"]

_DTYPES = (torch.float64, torch.complex128)


def _tensor(x, name):
    """x as a float64 / complex128 CPU tensor; TypeError naming the dtype or device otherwise."""
    if not isinstance(x, torch.Tensor):
        x = torch.as_tensor(np.asarray(x))
    if x.device.type != "cpu":
        raise TypeError(f"{name} must be a CPU tensor, got one on {x.device}")
    if x.dtype not in _DTYPES:
        raise TypeError(f"{name} must be float64 or complex128, got {x.dtype}")
    return x


def _array(t):
    """The tensor's numbers as a NumPy array, a conjugate view made plain."""
    return t.detach().resolve_conj().numpy()


def _first_columns(c, lead):
    """c broadcast to `lead`, with the imaginary part of c[..., 0] (not an entry of T) dropped."""
    c = np.array(np.broadcast_to(_array(c), lead + c.shape[-1:]))
    if np.iscomplexobj(c):
        c[..., 0] = c[..., 0].real
    return c


def _lead(*shapes):
    """The broadcast of the leading shapes, as a tuple."""
    return tuple(torch.broadcast_shapes(*shapes))


def _to_input(g, like):
    """The gradient g of a broadcast input, summed back to `like`'s shape and made real for a real
    input."""
    g = torch.as_tensor(g)
    if not like.is_complex() and g.is_complex():
        g = g.real
    return g.to(like.dtype).sum_to_size(like.shape).contiguous()


def _vectors(b, batch_ndim):
    """Whether b holds vectors (..., n), not columns (..., n, k): as in torch.linalg.solve, b is
    vectors when it is 1-D or has the dimensions of the matrix's batch plus one."""
    return b.ndim == 1 or b.ndim == batch_ndim + 1


def _operator(F):
    """F and Fᴴ in compressed rows, for the products of the backward passes."""
    F = scipy.sparse.csr_array(F)
    return F, F.conj().T.tocsr()


class _GaussianLoglik(torch.autograd.Function):
    """l = log N(y; 0, R), R − F·R·Fᴴ = G·J·Gᴴ, with dl/dG and dl/dy from the same pass."""

    @staticmethod
    def forward(ctx, G, y, F, p, q):
        lead = _lead(G.shape[:-2], y.shape[:-1])
        Gb = np.broadcast_to(_array(G), lead + G.shape[-2:])
        yb = np.broadcast_to(_array(y), lead + y.shape[-1:])
        if not any(ctx.needs_input_grad[:2]):
            return torch.as_tensor(np.asarray(quorvel.gaussian_loglik(F, Gb, p, q, yb), dtype=np.float64))
        l, dG, dy = quorvel.gaussian_loglik(F, np.ascontiguousarray(Gb), p, q,
                                            np.ascontiguousarray(yb), grad=True)
        ctx.dG, ctx.dy = torch.as_tensor(np.asarray(dG)), torch.as_tensor(np.asarray(dy))
        ctx.shapes = G, y
        return torch.as_tensor(np.asarray(l, dtype=np.float64))

    @staticmethod
    @once_differentiable
    def backward(ctx, gl):
        G, y = ctx.shapes
        gG = _to_input(gl[..., None, None] * ctx.dG, G) if ctx.needs_input_grad[0] else None
        gy = _to_input(gl[..., None] * ctx.dy, y) if ctx.needs_input_grad[1] else None
        return gG, gy, None, None, None


class _ToeplitzLoglik(torch.autograd.Function):
    """l = log N(y; 0, T), T Hermitian Toeplitz with first column c, with dl/dc and dl/dy."""

    @staticmethod
    def forward(ctx, c, y):
        lead = _lead(c.shape[:-1], y.shape[:-1])
        cb = _first_columns(c, lead)
        yb = np.broadcast_to(_array(y), lead + y.shape[-1:])
        if not any(ctx.needs_input_grad):
            return torch.as_tensor(np.asarray(quorvel.toeplitz_loglik(cb, yb), dtype=np.float64))
        l, dc, dy = quorvel.toeplitz_loglik(cb, np.ascontiguousarray(yb), grad=True)
        dc = np.array(dc)
        dc[..., 0] = dc[..., 0].real  # Im c[0] is not an entry of T
        ctx.dc, ctx.dy = torch.as_tensor(dc), torch.as_tensor(np.asarray(dy))
        ctx.shapes = c, y
        return torch.as_tensor(np.asarray(l, dtype=np.float64))

    @staticmethod
    @once_differentiable
    def backward(ctx, gl):
        c, y = ctx.shapes
        gc = _to_input(gl[..., None] * ctx.dc, c) if ctx.needs_input_grad[0] else None
        gy = _to_input(gl[..., None] * ctx.dy, y) if ctx.needs_input_grad[1] else None
        return gc, gy, None


def _logdet_gradient(F, G, p, q):
    """d log|det R| / dG = 2·S·G·J, S = Σ_j F^jᴴ·R⁻¹·F^j: for a positive definite R from the
    k = 0 log-likelihood gradient (that of −½·log det R, complex −log det R); otherwise densely."""
    n = G.shape[-2]
    try:
        _, dG, _ = quorvel.gaussian_loglik(F, G, p, q, np.zeros((n, 0), dtype=G.dtype), grad=True)
        return np.asarray(dG) * (-1.0 if np.iscomplexobj(G) or _complex_operator(F) else -2.0)
    except np.linalg.LinAlgError:
        pass
    Fs, Fh = _operator(F)
    Rinv = quorvel.factor(F, G, p, q).solve(np.eye(n))
    S, term = Rinv.copy(), Rinv
    for _ in range(n - 1):  # F is strictly lower triangular: F^n = 0
        term = Fh @ np.asarray(term @ Fs)
        if not np.any(term):
            break
        S = S + term
    J = np.r_[np.ones(p), -np.ones(q)]
    return 2.0 * (S @ G) * J


def _complex_operator(F):
    """Whether F holds complex numbers (then R is complex Hermitian)."""
    return np.iscomplexobj(F.data if scipy.sparse.issparse(F) else np.asarray(F))


class _Slogdet(torch.autograd.Function):
    """(sign, log|det R|) of R − F·R·Fᴴ = G·J·Gᴴ; the sign is piecewise constant."""

    @staticmethod
    def forward(ctx, G, F, p, q):
        sign, logdet = quorvel.slogdet(F, _array(G), p, q)
        ctx.G, ctx.operator = G, (F, p, q)
        sign = torch.as_tensor(np.asarray(sign, dtype=np.float64))
        ctx.mark_non_differentiable(sign)
        return sign, torch.as_tensor(np.asarray(logdet, dtype=np.float64))

    @staticmethod
    @once_differentiable
    def backward(ctx, _, glog):
        G = ctx.G
        F, p, q = ctx.operator
        Ga = _array(G)
        out = np.empty(Ga.shape, dtype=np.result_type(Ga.dtype, complex if _complex_operator(F) else float))
        for k in np.ndindex(*Ga.shape[:-2]):
            out[k] = _logdet_gradient(F, Ga[k], p, q)
        return _to_input(glog[..., None, None] * torch.as_tensor(out), G), None, None, None


def _toeplitz_logdet_gradient(c):
    """d log|det T| / dc: c̄[m] = 2·Σ_{i−j=m} T⁻¹[i, j], c̄[0] = tr T⁻¹; for a positive definite T
    from the k = 0 log-likelihood gradient, otherwise from T⁻¹ formed densely."""
    n = c.shape[-1]
    try:
        _, dc, _ = quorvel.toeplitz_loglik(c, np.zeros((n, 0), dtype=c.dtype), grad=True)
        return np.asarray(dc) * (-1.0 if np.iscomplexobj(c) else -2.0)
    except np.linalg.LinAlgError:
        pass
    Tinv = quorvel.factor(*quorvel.toeplitz_generator(c)).solve(np.eye(n))
    g = np.array([2.0 * np.trace(Tinv, -m) for m in range(n)])
    g[0] = np.trace(Tinv).real
    return g if np.iscomplexobj(c) else g.real


class _ToeplitzSlogdet(torch.autograd.Function):
    """(sign, log|det T|) of the Hermitian Toeplitz T with first column c."""

    @staticmethod
    def forward(ctx, c):
        ca = _first_columns(c, c.shape[:-1])
        sign, logdet = quorvel.toeplitz_slogdet(ca)
        ctx.c, ctx.ca = c, ca
        sign = torch.as_tensor(np.asarray(sign, dtype=np.float64))
        ctx.mark_non_differentiable(sign)
        return sign, torch.as_tensor(np.asarray(logdet, dtype=np.float64))

    @staticmethod
    @once_differentiable
    def backward(ctx, _, glog):
        out = np.empty(ctx.ca.shape, dtype=ctx.ca.dtype)
        for k in np.ndindex(*ctx.ca.shape[:-1]):
            out[k] = _toeplitz_logdet_gradient(ctx.ca[k])
        return _to_input(glog[..., None] * torch.as_tensor(out), ctx.c)


def _solve_gradient(Fh, G, p, q, x, bbar):
    """dL/dG for x = R⁻¹·b and b̄ = R⁻¹·x̄ (R̄ = −b̄·xᴴ): with u_j = F^jᴴ·b̄ and v_j = F^jᴴ·x,
    −Σ_j [u_j·(v_jᴴ·G) + v_j·(u_jᴴ·G)]·J, over the Krylov vectors until they vanish."""
    U, V = bbar, x
    acc = np.zeros(G.shape, dtype=np.result_type(G, x, bbar, Fh.dtype))
    for _ in range(G.shape[0]):  # F is strictly lower triangular: F^n = 0
        acc += U @ (V.conj().T @ G) + V @ (U.conj().T @ G)
        U, V = Fh @ U, Fh @ V
        if not (np.any(U) or np.any(V)):
            break
    return -acc * np.r_[np.ones(p), -np.ones(q)]


class _Solve(torch.autograd.Function):
    """x = R⁻¹·b, R − F·R·Fᴴ = G·J·Gᴴ Hermitian, by the kept factor of each slice."""

    @staticmethod
    def forward(ctx, G, b, F, p, q):
        vectors = _vectors(b, G.ndim - 2)
        B = b[..., None] if vectors else b
        lead = _lead(G.shape[:-2], B.shape[:-2])
        Ga = np.broadcast_to(_array(G), lead + G.shape[-2:])
        Ba = np.broadcast_to(_array(B), lead + B.shape[-2:])
        x = np.empty(lead + B.shape[-2:], dtype=np.result_type(Ga, Ba, np.float64,
                                                               complex if _complex_operator(F) else float))
        kept = {}
        for k in np.ndindex(*lead):
            kept[k] = quorvel.factor(F, Ga[k], p, q)
            x[k] = kept[k].solve(Ba[k])
        ctx.kept, ctx.Ga, ctx.x, ctx.vectors = kept, Ga, x, vectors
        ctx.shapes, ctx.operator = (G, b), (F, p, q)
        x = torch.as_tensor(x)
        return x[..., 0] if vectors else x

    @staticmethod
    @once_differentiable
    def backward(ctx, gx):
        G, b = ctx.shapes
        F, p, q = ctx.operator
        Xbar = _array(gx[..., None] if ctx.vectors else gx)
        Xbar = np.broadcast_to(Xbar, ctx.x.shape)
        Bbar = np.empty(ctx.x.shape, dtype=np.result_type(Xbar, ctx.x))
        gG = np.zeros(ctx.Ga.shape, dtype=np.result_type(Bbar, ctx.Ga)) if ctx.needs_input_grad[0] else None
        Fh = _operator(F)[1] if gG is not None else None
        for k, kept in ctx.kept.items():
            Bbar[k] = kept.solve(Xbar[k])  # R is Hermitian: R⁻ᴴ = R⁻¹
            if gG is not None:
                gG[k] = _solve_gradient(Fh, ctx.Ga[k], p, q, ctx.x[k], Bbar[k])
        gb = None
        if ctx.needs_input_grad[1]:
            gb = torch.as_tensor(Bbar[..., 0] if ctx.vectors else Bbar)
            gb = _to_input(gb, b)
        return (None if gG is None else _to_input(gG, G)), gb, None, None, None


def _correlation(a, b):
    """Σ_j a[j + m]·conj(b[j]) for m = 0..n−1, summed over columns: (n, k) inputs, by FFT."""
    n = a.shape[0]
    if np.isrealobj(a) and np.isrealobj(b):
        A, B = np.fft.rfft(a, 2 * n, axis=0), np.fft.rfft(b, 2 * n, axis=0)
        return np.fft.irfft(A * B.conj(), 2 * n, axis=0)[:n].sum(axis=1)
    A, B = np.fft.fft(a, 2 * n, axis=0), np.fft.fft(b, 2 * n, axis=0)
    return np.fft.ifft(A * B.conj(), axis=0)[:n].sum(axis=1)


class _ToeplitzSolve(torch.autograd.Function):
    """x = T⁻¹·b, T Hermitian Toeplitz with first column c, by the package's solve (no factor kept)."""

    @staticmethod
    def forward(ctx, c, b):
        vectors = _vectors(b, c.ndim - 1)
        B = b[..., None] if vectors else b
        lead = _lead(c.shape[:-1], B.shape[:-2])
        ca = _first_columns(c, lead)
        Ba = np.broadcast_to(_array(B), lead + B.shape[-2:])
        x = np.empty(lead + B.shape[-2:], dtype=np.result_type(ca, Ba, np.float64))
        for k in np.ndindex(*lead):
            x[k] = quorvel.toeplitz_solve(ca[k], Ba[k])
        ctx.ca, ctx.x, ctx.vectors, ctx.shapes = ca, x, vectors, (c, b)
        x = torch.as_tensor(x)
        return x[..., 0] if vectors else x

    @staticmethod
    @once_differentiable
    def backward(ctx, gx):
        c, b = ctx.shapes
        Xbar = np.broadcast_to(_array(gx[..., None] if ctx.vectors else gx), ctx.x.shape)
        Bbar = np.empty(ctx.x.shape, dtype=np.result_type(Xbar, ctx.x))
        lead = ctx.x.shape[:-2]
        gc = np.zeros(lead + c.shape[-1:], dtype=np.result_type(Bbar, _array(c)))
        for k in np.ndindex(*lead):
            Bbar[k] = quorvel.toeplitz_solve(ctx.ca[k], Xbar[k])  # T is Hermitian: T⁻ᴴ = T⁻¹
            # T̄ = −b̄·xᴴ; c̄[m] sums T̄ along diagonal m below plus the conjugate of diagonal m above
            g = -(_correlation(Bbar[k], ctx.x[k]) + _correlation(ctx.x[k], Bbar[k]))
            g[0] = 0.5 * g[0].real  # the diagonal, counted twice above; Im c[0] is not in T
            gc[k] = g if np.iscomplexobj(gc) else g.real
        gc = _to_input(gc, c) if ctx.needs_input_grad[0] else None
        gb = _to_input(torch.as_tensor(Bbar[..., 0] if ctx.vectors else Bbar), b) \
            if ctx.needs_input_grad[1] else None
        return gc, gb


def gaussian_loglik(F, G, p, q, y):
    """log N(y; 0, R) with R − F·R·Fᴴ = G·J·Gᴴ positive definite, differentiable in G and y.

    Real: −½·(yᵀ·R⁻¹·y + log det R + n·log 2π); complex (F, G or y complex): −(yᴴ·R⁻¹·y +
    log det R + n·log π).  G of shape (..., n, p + q) and y of shape (..., n) broadcast; the
    result has their leading shape.  Raises numpy.linalg.LinAlgError where R is not positive
    definite.
    """
    G, y = _tensor(G, "G"), _tensor(y, "y")
    return _GaussianLoglik.apply(G, y, F, p, q)


def toeplitz_loglik(c, y):
    """log N(y; 0, T), T the Hermitian Toeplitz matrix with first column c, differentiable in c
    and y; c (..., n) and y (..., n) broadcast.  See :func:`gaussian_loglik`.

    >>> import torch, quorvel.torch
    >>> c = torch.tensor([2.0, 0.5, 0.25], dtype=torch.float64, requires_grad=True)
    >>> y = torch.tensor([0.3, -1.0, 0.7], dtype=torch.float64)
    >>> quorvel.torch.toeplitz_loglik(c, y).backward()
    >>> dense = c.detach().clone().requires_grad_()
    >>> T = dense[(torch.arange(3)[:, None] - torch.arange(3)).abs()]
    >>> torch.distributions.MultivariateNormal(torch.zeros(3, dtype=torch.float64), T).log_prob(y).backward()
    >>> bool(torch.allclose(c.grad, dense.grad))
    True
    """
    c, y = _tensor(c, "c"), _tensor(y, "y")
    return _ToeplitzLoglik.apply(c, y)


def slogdet(F, G, p, q):
    """(sign, logabsdet) of R, R − F·R·Fᴴ = G·J·Gᴴ, like torch.linalg.slogdet; logabsdet is
    differentiable in G (d log|det R| = tr(R⁻¹·dR)), sign carries no gradient.  G (..., n, p + q)."""
    return _Slogdet.apply(_tensor(G, "G"), F, p, q)


def toeplitz_slogdet(c):
    """(sign, logabsdet) of the Hermitian Toeplitz matrix with first column c (..., n);
    logabsdet is differentiable in c, sign carries no gradient."""
    return _ToeplitzSlogdet.apply(_tensor(c, "c"))


def solve(F, G, p, q, b):
    """x = R⁻¹·b, R − F·R·Fᴴ = G·J·Gᴴ (Hermitian, nonsingular leading minors), differentiable in G
    and b.  b is vectors (..., n) when 1-D or of G's dimensions minus one, else columns
    (..., n, k), as in torch.linalg.solve; leading dimensions broadcast."""
    G, b = _tensor(G, "G"), _tensor(b, "b")
    return _Solve.apply(G, b, F, p, q)


def toeplitz_solve(c, b):
    """x = T⁻¹·b, T the Hermitian Toeplitz matrix with first column c, differentiable in c and b;
    b is vectors (..., n) when it has c's dimensions, else columns (..., n, k).

    >>> import torch, quorvel.torch
    >>> c = torch.tensor([4.0, 1.0, 0.5], dtype=torch.float64, requires_grad=True)
    >>> b = torch.tensor([1.0, 2.0, 3.0], dtype=torch.float64)
    >>> quorvel.torch.toeplitz_solve(c, b).sum().backward()
    >>> dense = c.detach().clone().requires_grad_()
    >>> T = dense[(torch.arange(3)[:, None] - torch.arange(3)).abs()]
    >>> torch.linalg.solve(T, b).sum().backward()
    >>> bool(torch.allclose(c.grad, dense.grad))
    True
    """
    c, b = _tensor(c, "c"), _tensor(b, "b")
    return _ToeplitzSolve.apply(c, b)
