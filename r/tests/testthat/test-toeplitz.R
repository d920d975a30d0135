# Log-likelihoods, log-determinants, solves and whitening against dense solve() and
# determinant(), and batches against single calls, bit for bit.

dense_loglik <- function(R, y) {
  n <- length(y)
  if (is.complex(R) || is.complex(y))
    return(-(Re(sum(Conj(y) * solve(R, y))) + 2 * sum(log(Re(diag(complex_cholesky(R))))) +
             n * log(pi)))
  -0.5 * (sum(y * solve(R, y)) + as.numeric(determinant(R)$modulus) + n * log(2 * pi))
}

test_that("toeplitz_loglik, _logdet and _solve agree with the dense matrix, real and complex", {
  set.seed(2)
  for (acf in list(0.7^(0:7) / (1 - 0.49), c(5, 1 + 2i, -0.5 + 0.25i, 0.3i))) {
    n <- length(acf)
    T <- dense_toeplitz(acf)
    y <- rnorm(n)
    if (is.complex(acf)) y <- y + 1i * rnorm(n)
    expect_equal(toeplitz_loglik(acf, y), dense_loglik(T, y), tolerance = 1e-12)
    ld <- toeplitz_logdet(acf)
    expect_equal(as.numeric(ld), 2 * sum(log(Re(diag(complex_cholesky(T))))), tolerance = 1e-12)
    expect_equal(attr(ld, "sign"), 1)
    b <- matrix(rnorm(2 * n), n)
    expect_equal(toeplitz_solve(acf, b), solve(T, b), tolerance = 1e-12)
    expect_equal(toeplitz_solve(acf, b[, 1]), solve(T, b[, 1]), tolerance = 1e-12)
  }
  # indefinite: the log-determinant keeps its sign, the solve holds, the likelihood refuses
  acf <- c(1, 2, 0.5, 0.3)
  T <- dense_toeplitz(acf)
  ld <- toeplitz_logdet(acf)
  expect_equal(as.numeric(ld), as.numeric(determinant(T)$modulus), tolerance = 1e-12)
  expect_equal(attr(ld, "sign"), determinant(T)$sign)
  expect_equal(toeplitz_solve(acf, 1:4), solve(T, 1:4), tolerance = 1e-12)
  e <- expect_error(toeplitz_loglik(acf, 1:4), class = "quorvel_not_positive_definite")
  expect_equal(e$step, 2)
})

test_that("toeplitz_loglik at stats::arima's estimates is arima's exact log-likelihood", {
  set.seed(5)
  y <- as.numeric(arima.sim(list(ar = -0.4), n = 300))
  fit <- arima(y, order = c(1, 0, 0), include.mean = FALSE, method = "ML")
  phi <- unname(coef(fit))
  acf <- fit$sigma2 * phi^(0:299) / (1 - phi^2)
  expect_equal(toeplitz_loglik(acf, y), fit$loglik, tolerance = 1e-12)
})

test_that("gaussian_loglik and whiten with a general F, against the dense R", {
  set.seed(3)
  n <- 5
  F <- matrix(0, n, n)
  F[cbind(2:n, 1:(n - 1))] <- runif(n - 1, 0.2, 0.9)
  G <- cbind(c(3, runif(n - 1)), runif(n, -0.3, 0.3))
  R <- displacement_matrix(F, G, 2, 0)
  y <- rnorm(n)
  expect_equal(gaussian_loglik(Matrix::Matrix(F, sparse = TRUE), G, 2, 0, y),
               dense_loglik(R, y), tolerance = 1e-12)
  Y <- whiten(F, G, 2, 0, cbind(y, 2 * y))
  L <- ldl_gs(F, G, 2, 0)$L
  expect_equal(Y, solve(L, cbind(y, 2 * y)), tolerance = 1e-12, ignore_attr = TRUE)
  expect_equal(sum(Y[, 1]^2), sum(y * solve(R, y)), tolerance = 1e-12)

  Gc <- G + 1i * cbind(0, runif(n, -0.2, 0.2))
  Rc <- displacement_matrix(F, Gc, 2, 0)
  yc <- y + 1i * rnorm(n)
  expect_equal(gaussian_loglik(F, Gc, 2, 0, yc), dense_loglik(Rc, yc), tolerance = 1e-12)
  Yc <- whiten(F, Gc, 2, 0, yc)
  expect_equal(Yc, as.vector(solve(ldl_gs(F, Gc, 2, 0)$L, yc)), tolerance = 1e-12)
})

test_that("batches give each slice the bits of its own call", {
  set.seed(4)
  n <- 60
  phis <- c(0.1, 0.5, 0.9, -0.3)
  acfs <- sapply(phis, function(phi) phi^(0:(n - 1)) / (1 - phi^2))
  y <- rnorm(n)
  ys <- matrix(rnorm(n * 4), n)
  for (threads in list(NULL, 1, 3)) {
    shared <- toeplitz_loglik(acfs, y, threads = threads)
    own <- toeplitz_loglik(acfs, ys, threads = threads)
    for (s in 1:4) {
      expect_identical(shared[s], toeplitz_loglik(acfs[, s], y))
      expect_identical(own[s], toeplitz_loglik(acfs[, s], ys[, s]))
    }
    ld <- toeplitz_logdet(acfs, threads = threads)
    expect_identical(as.numeric(ld), vapply(1:4, function(s) as.numeric(toeplitz_logdet(acfs[, s])), 0))
  }
  # the columns of one y under one covariance, each the bits of its own call
  cols <- toeplitz_loglik(acfs[, 2], ys)
  expect_identical(cols, vapply(1:4, function(s) toeplitz_loglik(acfs[, 2], ys[, s]), 0))
  # a batch large enough to run on a thread of its own while R watches for an interrupt
  big <- sapply(c(0.3, 0.6, 0.9, 0.95, 0.99), function(phi) phi^(0:1999) / (1 - phi^2))
  yb <- rnorm(2000)
  expect_identical(toeplitz_loglik(big, yb), vapply(1:5, function(s) toeplitz_loglik(big[, s], yb), 0))
  # a batch of general generators as an array
  g <- toeplitz_generator(acfs[, 1])
  Gs <- array(c(g$G, toeplitz_generator(acfs[, 3])$G), c(n, 2, 2))
  expect_identical(gaussian_loglik(g$F, Gs, 1, 1, y),
                   c(toeplitz_loglik(acfs[, 1], y), toeplitz_loglik(acfs[, 3], y)))
})

test_that("overflow in the pass is quorvel_not_finite: of the pivots with their step, of L^-1 B without", {
  e <- expect_error(toeplitz_loglik(c(1e-10, 0), c(1e305, 1e305)), class = "quorvel_not_finite")
  expect_true(is.na(e$step))
  expect_match(conditionMessage(e), "forward substitution overflowed")
  expect_error(whiten(shift_operator(2), cbind(c(1e-5, 0), 0), 1, 1, c(1e305, 1)),
               class = "quorvel_not_finite")
  F <- matrix(c(0, 1e300, 0, 0), 2)
  e <- expect_error(gaussian_loglik(F, matrix(c(1e10, 1, 0, 0), 2), 2, 0, c(1, 1)),
                    class = "quorvel_not_finite")
  expect_equal(e$step, 2)
  v <- toeplitz_loglik(cbind(c(1e-10, 0), c(1, 0)), cbind(c(1e305, 1e305), c(1, 1)), errors = "nan")
  expect_true(is.nan(v[1]))
  expect_identical(v[2], toeplitz_loglik(c(1, 0), c(1, 1)))
})

test_that("errors = \"nan\" marks the failing slices and keeps the others' bits", {
  acfs <- cbind(c(2, 0.5, 0.1), c(1, 2, 0.5), c(1, 1, 1), c(3, 1, 0))
  y <- c(0.3, -1, 0.7)
  expect_error(toeplitz_loglik(acfs, y), class = "quorvel_not_positive_definite")
  v <- toeplitz_loglik(acfs, y, errors = "nan")
  expect_true(all(is.nan(v[2:3])))
  expect_identical(v[c(1, 4)], c(toeplitz_loglik(acfs[, 1], y), toeplitz_loglik(acfs[, 4], y)))
  e <- expect_error(toeplitz_logdet(acfs[, 3]), class = "quorvel_zero_leading_minor")
  expect_equal(e$step, 2)
  # the first failure in slice order, whichever slice a thread finished first
  many <- cbind(matrix(c(2, 0.5, 0.1), 3, 40), c(1, 1, 1), matrix(c(2, 0.5, 0.1), 3, 40), c(1, 1, 1))
  for (threads in list(1, 4, NULL)) {
    e <- expect_error(toeplitz_logdet(acfs, threads = threads), class = "quorvel_zero_leading_minor")
    expect_equal(e$slice, 3)
    e <- expect_error(toeplitz_logdet(many, threads = threads), class = "quorvel_zero_leading_minor")
    expect_equal(e$slice, 41)
    e <- expect_error(toeplitz_loglik(acfs, y, threads = threads), class = "quorvel_not_positive_definite")
    expect_equal(e$slice, 2)
  }
  expect_error(toeplitz_loglik(acfs, y, errors = "maybe"), class = "quorvel_invalid_argument")
  expect_error(toeplitz_loglik(acfs, cbind(y, y)), class = "quorvel_invalid_argument")
})

test_that("toeplitz_loglik(grad = TRUE) gives dl/dc and dl/dy of the dense formulas and of central differences", {
  set.seed(7)
  for (acf in list(0.6^(0:6) / (1 - 0.36), c(4, 1 + 0.5i, -0.4 + 0.3i, 0.2i, 0.1))) {
    n <- length(acf)
    cx <- is.complex(acf)
    R <- dense_toeplitz(acf)
    Y <- matrix(rnorm(2 * n), n)
    if (cx) Y <- Y + 1i * matrix(rnorm(2 * n), n)
    g <- toeplitz_loglik(acf, Y, grad = TRUE)
    expect_equal(g$loglik, toeplitz_loglik(acf, Y), tolerance = 1e-13)
    Ri <- solve(R)
    X <- Ri %*% Y
    W <- X %*% Conj(t(X)) - 2 * Ri   # summed over the two columns
    diag_sum <- function(k) sum(W[cbind((1 + k):n, 1:(n - k))])
    dense <- sapply(0:(n - 1), diag_sum)
    if (cx) dense[-1] <- 2 * dense[-1] else dense[1] <- dense[1] / 2
    expect_equal(g$dc, dense, tolerance = 1e-10)
    expect_equal(g$dy, if (cx) -2 * X else -X, tolerance = 1e-10)

    # central differences of the summed l in each real and imaginary part of c_k, k >= 1
    l <- function(a) sum(toeplitz_loglik(a, Y))
    h <- 1e-6
    for (k in 1:n) {
      e <- replace(numeric(n), k, h)
      expect_equal(Re(g$dc[k]), (l(acf + e) - l(acf - e)) / (2 * h), tolerance = 1e-6)
      if (cx && k > 1)
        expect_equal(Im(g$dc[k]), (l(acf + 1i * e) - l(acf - 1i * e)) / (2 * h),
                     tolerance = 1e-6)
    }
    y <- Y[, 1]
    gy <- toeplitz_loglik(acf, y, grad = TRUE)$dy
    expect_null(dim(gy))
    ly <- function(v) toeplitz_loglik(acf, v)
    for (i in 1:n) {
      e <- replace(numeric(n), i, h)
      expect_equal(Re(gy[i]), (ly(y + e) - ly(y - e)) / (2 * h), tolerance = 1e-6)
      if (cx) expect_equal(Im(gy[i]), (ly(y + 1i * e) - ly(y - 1i * e)) / (2 * h),
                           tolerance = 1e-6)
    }
  }
})

test_that("toeplitz_loglik(grad = TRUE) raises the package's conditions", {
  e <- expect_error(toeplitz_loglik(c(1, 2, 0.5, 0.3), 1:4, grad = TRUE),
                    class = "quorvel_not_positive_definite")
  expect_equal(e$step, 2)
  nan <- toeplitz_loglik(c(1, 2, 0.5, 0.3), 1:4, errors = "nan", grad = TRUE)
  expect_true(is.nan(nan$loglik) && all(is.nan(nan$dc)) && all(is.nan(nan$dy)))
  expect_error(toeplitz_loglik(cbind(1:3, 1:3), 1:3, grad = TRUE),
               class = "quorvel_invalid_argument")
  expect_error(toeplitz_loglik(c(1i, 0.1), 1:2, grad = TRUE), class = "quorvel_invalid_argument")
  expect_error(toeplitz_loglik(c(1, 0.1), 1:2, grad = NA), class = "quorvel_invalid_argument")
  expect_error(toeplitz_loglik(c(1, 0.1), 1:3, grad = TRUE), class = "quorvel_invalid_argument")
})
