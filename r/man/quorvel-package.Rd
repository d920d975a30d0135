\name{quorvel-package}
\alias{quorvel-package}
\alias{quorvel}
\docType{package}
\title{Generalized Schur factorization of displacement-structured Hermitian matrices}
\description{
A Hermitian (real: symmetric) matrix \eqn{R} of order \eqn{n} is given by its displacement
generator, \eqn{R - F R F^H = G J G^H} with \eqn{J = diag(I_p, -I_q)}, \eqn{F} a sparse strictly
lower triangular operator and \eqn{G} a dense \eqn{n \times (p+q)}{n x (p+q)} matrix.
\code{\link{ldl_gs}} factors \eqn{R = L diag(d) L^H} in \eqn{O(n^2 (p+q))} work without forming
\eqn{R}; \code{\link{toeplitz_generator}} and \code{\link{block_toeplitz_generator}} make the
generators of (block) Toeplitz matrices; \code{\link{gaussian_loglik}}, \code{\link{whiten}},
\code{\link{toeplitz_loglik}}, \code{\link{toeplitz_logdet}} and \code{\link{toeplitz_solve}} put
the recursion to work without storing \eqn{L}.

The package is a front end of the installed C library libquorvel, found through pkg-config
when the package is installed.

Conditions: arguments that are refused raise an error of class
\code{quorvel_invalid_argument}; a zero leading minor \code{quorvel_zero_leading_minor} (field
\code{step}: the order of the minor, 1-based; \code{slice} in a batch); overflow inside the
recursion \code{quorvel_not_finite} (field \code{step}: the first column of \eqn{L} that is not
finite); a covariance that is not positive definite \code{quorvel_not_positive_definite}; each
also has class \code{quorvel_error}.  A factor whose growth says it is not to be trusted gives a
warning of class \code{quorvel_accuracy}.
}
\keyword{package}
