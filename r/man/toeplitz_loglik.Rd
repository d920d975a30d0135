\name{toeplitz_loglik}
\alias{toeplitz_loglik}
\alias{toeplitz_logdet}
\alias{toeplitz_solve}
\title{Log-likelihood, log-determinant and solve with a Toeplitz covariance}
\description{
Shortcuts for the Hermitian Toeplitz matrix \eqn{T} with first column \code{acf} (the
autocovariance of a stationary series): \code{toeplitz_loglik} the Gaussian log-likelihood of
\code{y}, \code{toeplitz_logdet} \eqn{\log|\det T|}{log |det T|}, \code{toeplitz_solve}
\eqn{T^{-1} b}.  A matrix \code{acf} with one autocovariance per column is a batch, run in one
call of the library.
}
\usage{
toeplitz_loglik(acf, y, threads = NULL, errors = c("stop", "nan"), grad = FALSE)
toeplitz_logdet(acf, threads = NULL, errors = c("stop", "nan"))
toeplitz_solve(acf, b, threads = NULL)
}
\arguments{
  \item{acf}{the first column of \eqn{T} (numeric or complex, \code{acf[1]} real), or for
    \code{toeplitz_loglik} and \code{toeplitz_logdet} a matrix of one such column per slice.}
  \item{y}{a vector of length \eqn{n}; with one \code{acf}, a matrix of \eqn{k} columns gives
    \eqn{k} values; with a batch, one column per column of \code{acf}.}
  \item{b}{a vector of length \eqn{n} or a matrix of \eqn{n} rows.}
  \item{threads, errors}{as for \code{\link{gaussian_loglik}}.}
  \item{grad}{\code{TRUE}: the gradient as well, for one \code{acf} vector (no batch).}
}
\details{
The definitions are those of \code{\link{gaussian_loglik}}, with \code{F} the down-shift and
the generator of \code{\link{toeplitz_generator}}; \eqn{O(n^2)} work and \eqn{O(n)} memory for
the log-likelihood and the log-determinant.  \code{toeplitz_solve} factors \eqn{T} once and makes
the two triangular substitutions; it works for indefinite \eqn{T} too.  Each value of a batch
has the bits of its own call.
}
\value{\code{toeplitz_loglik}: a numeric vector.  \code{toeplitz_logdet}: a numeric vector of
\eqn{\log|\det T|}{log |det T|} per slice with attribute \code{"sign"}, the sign of each
determinant.  \code{toeplitz_solve}: \eqn{T^{-1} b} in the shape of \code{b}.
With \code{grad = TRUE}, \code{toeplitz_loglik} gives \code{list(loglik, dc, dy)} from one
call of the library: \code{loglik} one value per column of \code{y}; \code{dc} the gradient of
their sum in \code{acf} (with \eqn{x = T^{-1} y} summed over the columns: real,
\eqn{\partial l/\partial c_0 = (\|x\|^2 - tr\,T^{-1})/2}{dl/dc_0 = (|x|^2 - tr T^-1)/2} and
\eqn{\partial l/\partial c_k = \sum_i (x x^T - T^{-1})_{i+k,i}}{dl/dc_k = sum_i (x x' - T^-1)[i+k, i]};
complex, \eqn{\partial l/\partial Re\,c_k + i\,\partial l/\partial Im\,c_k}{dl/dRe c_k + i dl/dIm c_k}
\eqn{= 2 \sum_i (x x^H - T^{-1})_{i+k,i}}{= 2 sum_i (x x^H - T^-1)[i+k, i]}, and
\eqn{\|x\|^2 - tr\,T^{-1}}{|x|^2 - tr T^-1} for \eqn{c_0}); \code{dy} the gradient in
\code{y}, \eqn{-T^{-1} y}{-T^-1 y} (complex: \eqn{-2 T^{-1} y}{-2 T^-1 y}), in the shape of
\code{y}.  A result the library's trust does not vouch for warns with class
\code{quorvel_accuracy}.}
\examples{
acf <- 0.6^(0:4) / (1 - 0.6^2)          # an AR(1) with phi = 0.6
y <- c(0.2, -0.4, 1.1, 0.3, -0.8)
toeplitz_loglik(acf, y)
all.equal(toeplitz_loglik(acf, y),
          -0.5 * (sum(y * solve(toeplitz(acf), y)) +
                  as.numeric(determinant(toeplitz(acf))$modulus) + 5 * log(2 * pi)))
# a batch: the likelihood over a grid of phi in one call
phis <- c(0.2, 0.4, 0.6)
acfs <- sapply(phis, function(phi) phi^(0:4) / (1 - phi^2))
toeplitz_loglik(acfs, y)
toeplitz_logdet(acf)
g <- toeplitz_loglik(acf, y, grad = TRUE)
all.equal(g$dy, -solve(toeplitz(acf), y))
all.equal(toeplitz_solve(acf, y), solve(toeplitz(acf), y))

# fractional Gaussian noise: the Hurst parameter H by maximum likelihood
fgn_acf <- function(H, s2, n) {
  k <- 0:(n - 1)
  s2 / 2 * ((k + 1)^(2 * H) - 2 * k^(2 * H) + abs(k - 1)^(2 * H))
}
set.seed(3)
n <- 500
# a series simulated as y = C z with the Cholesky factor C of its covariance
C <- ldl_gs(shift_operator(n), toeplitz_generator(fgn_acf(0.8, 1.5, n))$G, 1, 1,
            cholesky = TRUE)$L
y <- drop(C \%*\% rnorm(n))
# theta = (qlogis(H), log(sigma^2)) keeps 0 < H < 1 and sigma^2 > 0
negloglik <- function(theta) -toeplitz_loglik(fgn_acf(plogis(theta[1]), exp(theta[2]), n), y)
fit <- optim(c(0, log(var(y))), negloglik)
rbind(truth = c(H = 0.8, sigma2 = 1.5),
      estimate = c(plogis(fit$par[1]), exp(fit$par[2])))
}
\keyword{ts}
