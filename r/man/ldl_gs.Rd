\name{ldl_gs}
\alias{ldl_gs}
\title{Factor a displacement-structured Hermitian matrix}
\description{
Runs \code{m} steps of the generalized Schur recursion on the generator of \eqn{R},
\eqn{R - F R F^H = G J G^H}, \eqn{J = diag(I_p, -I_q)}, and returns \eqn{L} and \eqn{d} with
\eqn{L diag(d) L^H = R} up to rounding (for \code{m = n}).
}
\usage{
ldl_gs(F, G, p, q, m = NULL, threads = NULL, cholesky = FALSE)
}
\arguments{
  \item{F}{the \eqn{n \times n}{n x n} operator, strictly lower triangular: a sparse matrix of
    package \pkg{Matrix} (any real class), or a base numeric or complex matrix (converted to
    sparse form by its nonzeros).}
  \item{G}{the generator, an \eqn{n \times (p+q)}{n x (p+q)} numeric or complex matrix: columns
    \code{1:p} the positive part, the rest the negative part; or an
    \eqn{n \times (p+q) \times b}{n x (p+q) x b} array, a batch of \eqn{b} generators under one
    \code{F} factored in one call of the library, each slice with the bits of its own call.}
  \item{p, q}{the widths of the positive and the negative part.}
  \item{m}{the number of steps, \code{1 <= m <= n}; \code{NULL} for \code{n}.  The columns are
    then the first \code{m} of the full factor.}
  \item{threads}{\code{NULL} or \code{0}: the library picks; \code{1}: the calling thread alone;
    \code{k}: at most \code{k}.  The results are the same, bit for bit, for every value.}
  \item{cholesky}{\code{TRUE}: where every \code{d} is \code{+1}, each column of \code{L} is
    scaled so that its diagonal entry is real and positive, so that \code{L} is the lower
    Cholesky factor, \code{t(chol(R))} (complex: its conjugate transpose).}
}
\details{
The recursion does not pivot.  Without \code{cholesky} the diagonal of \eqn{L} is not
normalised: \eqn{|L_{ii}|^2} is the absolute value of the \eqn{i}-th pivot and \eqn{d_i} its
sign.  For an indefinite \eqn{R} a leading minor close to singular makes the factor inaccurate;
the growth \eqn{\gamma = \max_i \|L_{i,\cdot}\|^2 / |(L diag(d) L^H)_{ii}|} shows it, and a
warning of class \code{quorvel_accuracy} (fields \code{growth} and \code{bound}) is given when
\eqn{n \epsilon \gamma > 10^{-8}}{n * eps * growth > 1e-8} (for a batch, once, for its
slice of largest growth).  \eqn{\gamma = 1} exactly where \code{d} has one sign and the
largest row of \eqn{L} is on the diagonal; \code{NaN} where \eqn{L} is not finite.

Errors: \code{quorvel_invalid_argument}; \code{quorvel_zero_leading_minor} with field
\code{step}, the order of the leading minor that is zero; \code{quorvel_not_finite} with
\code{step}, the first column of \eqn{L} that overflowed; \code{quorvel_no_memory}.
An interrupt (Ctrl-C) is seen within about 0.1 s; the work under way finishes first.
}
\value{A list: \code{L}, the \eqn{n \times m}{n x m} lower triangular factor (numeric, or
complex when \code{F} or \code{G} is), \code{d}, the \code{m} signs (each \code{+1} or
\code{-1}), and \code{growth}, the growth \eqn{\gamma} of the factor.  For a batch, \code{L} is
an \eqn{n \times m \times b}{n x m x b} array, \code{d} an \eqn{m \times b}{m x b} matrix
and \code{growth} a vector of \eqn{b}; a failing slice raises its error with field
\code{slice}.}
\examples{
# the Toeplitz matrix with first column (2, -1, 0): F the down-shift, G = [a b]
F <- shift_operator(3)
G <- cbind(c(1.5, -1, 0), c(0.5, -1, 0))
f <- ldl_gs(F, G, 1, 1)
all.equal(f$L \%*\% diag(f$d) \%*\% t(f$L), toeplitz(c(2, -1, 0)))
all.equal(ldl_gs(F, G, 1, 1, cholesky = TRUE)$L, t(chol(toeplitz(c(2, -1, 0)))))

# a batch of two Toeplitz generators in one call
Gs <- array(c(toeplitz_generator(c(2, -1, 0))$G, toeplitz_generator(c(3, 1, 0.5))$G), c(3, 2, 2))
fb <- ldl_gs(F, Gs, 1, 1)
identical(fb$L[, , 2], ldl_gs(F, Gs[, , 2], 1, 1)$L)
fb$growth

# a zero leading minor is an error that carries its order
tryCatch(ldl_gs(F, matrix(1, 3, 2), 1, 1),
         quorvel_zero_leading_minor = function(e) e$step)
}
\keyword{algebra}
