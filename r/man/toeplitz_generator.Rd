\name{toeplitz_generator}
\alias{toeplitz_generator}
\alias{block_toeplitz_generator}
\alias{shift_operator}
\title{Generators of Toeplitz and block Toeplitz matrices}
\description{
The displacement operator and generator of a Hermitian Toeplitz matrix given by its first column,
or of a Hermitian block Toeplitz matrix given by its first block row, ready for
\code{\link{ldl_gs}} and \code{\link{gaussian_loglik}}.
}
\usage{
toeplitz_generator(c)
block_toeplitz_generator(T)
shift_operator(n, k = 1)
}
\arguments{
  \item{c}{the first column, numeric or complex, length \eqn{n \ge 1}{n >= 1}; \code{c[1]} real.
    \eqn{T_{ij} = c_{i-j+1}} for \eqn{i \ge j}{i >= j}, \eqn{Conj(c_{j-i+1})} above.}
  \item{T}{the first block row \eqn{[T_0, \dots, T_{N-1}]}{[T_0 ... T_(N-1)]}, a
    \eqn{K \times NK}{K x N*K} numeric or complex matrix, \eqn{T_0} Hermitian and nonsingular
    (definite or not).  \eqn{R_{ij} = T_{j-i}} for block \eqn{j \ge i}{j >= i} and
    \eqn{T_{i-j}^H} below.}
  \item{n, k}{order and shift of the down-shift operator, ones at \eqn{(j, j - k)}.}
}
\details{
For \code{c} the generator is scale-free: with \eqn{s = \sqrt{|c_1|}}{s = sqrt(|c[1]|)},
\eqn{G = [a, b]}, \eqn{a = c/s}, \eqn{b = (0, c_2, \dots, c_n)/s}{b = (0, c[2], ..., c[n])/s}
(columns exchanged for \code{c[1] < 0}).  For \code{T} the generator has \eqn{p = q = K}
whatever the inertia of \eqn{T_0}.  Both are made by the library.
}
\value{\code{toeplitz_generator} and \code{block_toeplitz_generator}: a list of \code{F} (a
sparse down-shift by 1 or \eqn{K}, class \code{dgCMatrix}), \code{G}, \code{p} and \code{q}.
\code{shift_operator}: the sparse down-shift.}
\examples{
g <- toeplitz_generator(c(4, 1, 0.5))
f <- ldl_gs(g$F, g$G, g$p, g$q)
all.equal(f$L \%*\% diag(f$d) \%*\% t(f$L), toeplitz(c(4, 1, 0.5)))

# a 2 x 2 block Toeplitz matrix of 3 x 3 blocks
T0 <- matrix(c(4, 1, 1, 3), 2); T1 <- matrix(c(0.5, 0.2, -0.1, 0.3), 2)
g <- block_toeplitz_generator(cbind(T0, T1))
f <- ldl_gs(g$F, g$G, g$p, g$q)
R <- rbind(cbind(T0, T1), cbind(t(T1), T0))
all.equal(f$L \%*\% diag(f$d) \%*\% t(f$L), R)
}
\keyword{algebra}
