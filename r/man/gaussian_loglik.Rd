\name{gaussian_loglik}
\alias{gaussian_loglik}
\alias{whiten}
\title{Gaussian log-likelihood and whitening without a stored factor}
\description{
The forward substitution \eqn{L Y = B} made in the same pass as the recursion, so that no
\eqn{n \times n}{n x n} factor is stored: \code{whiten} returns \eqn{L^{-1} B};
\code{gaussian_loglik} the log-density of \code{y} under the zero-mean Gaussian with covariance
\eqn{R}.
}
\usage{
gaussian_loglik(F, G, p, q, y, threads = NULL, errors = c("stop", "nan"))
whiten(F, G, p, q, B, threads = NULL)
}
\arguments{
  \item{F, p, q}{as for \code{\link{ldl_gs}}.}
  \item{G}{as for \code{\link{ldl_gs}}, or an
    \eqn{n \times (p+q) \times b}{n x (p+q) x b} array, a batch of \eqn{b} generators under one
    \code{F}, run in one call of the library.}
  \item{y, B}{a vector of length \eqn{n} or an \eqn{n \times k}{n x k} matrix, numeric or
    complex.  With one generator each column gives a result; with a batch, \code{y} (or
    \code{B}) is one vector for every generator or has one column per generator; \code{whiten}
    also takes an \eqn{n \times k \times b}{n x k x b} array, \code{k} columns per generator.}
  \item{threads}{as for \code{\link{ldl_gs}}; the slices of a batch share them, and every result
    has the bits of its own call.}
  \item{errors}{\code{"stop"}: the first failing slice raises its error; \code{"nan"}: a failing
    slice gives \code{NaN}.}
}
\details{
Real data: \eqn{\ell = -\frac12 (y^T R^{-1} y + \log\det R + n \log 2\pi)}{l = -(y' R^-1 y + log det R + n log(2 pi))/2}.
Complex data (\code{F}, \code{G} or \code{y} complex), the circularly symmetric complex Gaussian:
\eqn{\ell = -(y^H R^{-1} y + \log\det R + n \log\pi)}{l = -(y^H R^-1 y + log det R + n log(pi))}.
\eqn{R} must be positive definite: a negative pivot raises an error of class
\code{quorvel_not_positive_definite} (fields \code{step} and \code{slice}).  For a positive
definite \eqn{R}, \code{whiten(F, G, p, q, b)} has covariance \eqn{I} when \code{b} has
covariance \eqn{R}; in general \eqn{B^H R^{-1} B = Y^H diag(d) Y}.

Other errors are those of \code{\link{ldl_gs}}: \code{quorvel_zero_leading_minor} (fields
\code{step} and \code{slice}) and \code{quorvel_not_finite}, with \code{step} the first pivot
that overflowed, or \code{NA} where the pivots are finite but values of \eqn{L^{-1} B} are not.
With \code{errors = "stop"} the first failing slice, in slice order, raises its error.
}
\value{\code{gaussian_loglik}: a numeric vector, one value per column of \code{y} or per
generator.  \code{whiten}: \eqn{L^{-1} B} in the shape of \code{B}; for a batch an
\eqn{n \times b}{n x b} matrix (a vector or a column per generator) or the
\eqn{n \times k \times b}{n x k x b} array.}
\examples{
g <- toeplitz_generator(c(2, 0.5, 0.25))
y <- c(0.3, -1, 0.7)
R <- toeplitz(c(2, 0.5, 0.25))
ref <- -0.5 * (sum(y * solve(R, y)) + determinant(R)$modulus + 3 * log(2 * pi))
all.equal(gaussian_loglik(g$F, g$G, g$p, g$q, y), as.numeric(ref))
Y <- whiten(g$F, g$G, g$p, g$q, y)
all.equal(sum(Y^2), sum(y * solve(R, y)))
}
\keyword{distribution}
