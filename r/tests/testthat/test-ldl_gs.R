# ldl_gs against dense factorizations, and its conditions.

test_that("a positive definite Toeplitz matrix: L diag(d) L^T = T and the Cholesky form is chol's", {
  c <- c(4, 1, 0.5, -0.25, 0.1)
  T <- dense_toeplitz(c)
  f <- ldl_gs(shift_operator(5), hand_generator(c), 1, 1)
  expect_equal(f$d, rep(1, 5))
  expect_equal(product(f), T, tolerance = 1e-13)
  expect_true(all(f$L[upper.tri(f$L)] == 0))
  ch <- ldl_gs(shift_operator(5), hand_generator(c), 1, 1, cholesky = TRUE)
  expect_equal(ch$L, t(chol(T)), tolerance = 1e-13)
  expect_true(all(diag(ch$L) > 0))
})

test_that("a complex Hermitian Toeplitz matrix: the Cholesky form is the conjugate transpose of chol's", {
  c <- c(5, 1 + 2i, -0.5 + 0.25i, 0.3i)
  T <- dense_toeplitz(c)
  f <- ldl_gs(shift_operator(4), hand_generator(c), 1, 1, cholesky = TRUE)
  expect_true(is.complex(f$L))
  expect_equal(product(f), T, tolerance = 1e-13)
  expect_equal(f$L, complex_cholesky(T), tolerance = 1e-13)
  expect_equal(Im(diag(f$L)), rep(0, 4))
})

test_that("an indefinite matrix gives both signs, and its determinant's sign and size", {
  c <- c(1, 2, 0.5, 0.3)
  T <- dense_toeplitz(c)
  # c[1] > 0, so the hand generator holds; T's second minor is 1 - 4 < 0
  f <- ldl_gs(shift_operator(4), hand_generator(c), 1, 1)
  expect_equal(product(f), T, tolerance = 1e-12)
  expect_true(any(f$d == -1) && any(f$d == 1))
  det <- determinant(T)
  expect_equal(sum(log(abs(diag(f$L))^2)), as.numeric(det$modulus), tolerance = 1e-12)
  expect_equal(prod(f$d), det$sign)
})

test_that("a general sparse F, real and complex, dense or sparse, and m < n", {
  set.seed(1)
  n <- 6
  F <- matrix(0, n, n)
  F[cbind(2:n, 1:(n - 1))] <- runif(n - 1, 0.2, 0.9)
  F[cbind(4:n, 1:(n - 3))] <- runif(n - 3, -0.3, 0.3)
  G <- cbind(c(3, runif(n - 1)), runif(n, -0.5, 0.5), c(0, runif(n - 1, -0.2, 0.2)))
  R <- displacement_matrix(F, G, 2, 1)
  sparse <- Matrix::Matrix(F, sparse = TRUE)
  for (Fin in list(F, sparse, methods::as(sparse, "RsparseMatrix"), methods::as(sparse, "TsparseMatrix"))) {
    f <- ldl_gs(Fin, G, 2, 1)
    expect_equal(product(f), R, tolerance = 1e-12)
  }
  expect_identical(ldl_gs(F, Matrix::Matrix(G), 2, 1), ldl_gs(F, G, 2, 1))
  part <- ldl_gs(F, G, 2, 1, m = 3)
  full <- ldl_gs(F, G, 2, 1)
  expect_identical(part$L, full$L[, 1:3])
  expect_identical(part$d, full$d[1:3])

  Fc <- F * (1 + 0.5i)
  Gc <- G + 1i * cbind(0, runif(n, -0.1, 0.1), 0)
  Rc <- displacement_matrix(Fc, Gc, 2, 1)
  fc <- ldl_gs(Fc, Gc, 2, 1)
  expect_equal(product(fc), Rc, tolerance = 1e-12)
})

test_that("the thread count changes no bit", {
  c <- 0.9^(0:299)
  G <- hand_generator(c)
  one <- ldl_gs(shift_operator(300), G, 1, 1, threads = 1)
  for (t in list(NULL, 0, 2, 4)) expect_identical(ldl_gs(shift_operator(300), G, 1, 1, threads = t), one)
})

test_that("a zero leading minor is an error of its class with the minor's order", {
  cases <- list(
    list(c = c(1, 1, 0.5), step = 2),   # [[1 1] [1 1]] is singular
    list(c = c(2, 0, 2, 0), step = 3)   # the third minor of toeplitz(2, 0, 2) is zero
  )
  for (case in cases) {
    e <- expect_error(ldl_gs(shift_operator(length(case$c)), hand_generator(case$c), 1, 1),
                      class = "quorvel_zero_leading_minor")
    expect_equal(e$step, case$step)
    expect_s3_class(e, "quorvel_error")
  }
  e <- expect_error(ldl_gs(shift_operator(2), matrix(c(1, 0, 1, 0), 2), 1, 1),
                    class = "quorvel_zero_leading_minor")
  expect_equal(e$step, 1)
  expect_match(conditionMessage(e), "zero leading minor")
})

test_that("overflow inside the recursion is quorvel_not_finite with its column, never a result", {
  # F G overflows after step 1, so the second column of L would hold inf
  F <- matrix(c(0, 1e300, 0, 0), 2)
  for (case in list(list(G = matrix(c(1e10, 1, 0, 0), 2), p = 2, q = 0),
                    list(G = matrix(c(1e10, 1, 0, 1), 2), p = 1, q = 1),
                    list(G = matrix(c(1e10, 1, 0, 0), 2) + 0i, p = 2, q = 0))) {
    e <- expect_error(ldl_gs(F, case$G, case$p, case$q), class = "quorvel_not_finite")
    expect_equal(e$step, 2)
  }
  # a J-norm of inf - inf is NaN: not finite at that step, no zero leading minor
  for (G in list(matrix(c(1e200, 1, 1e200, 0), 2), matrix(c(1e200, 1, 1e200, 0), 2) + 0i)) {
    e <- expect_error(ldl_gs(shift_operator(2), G, 1, 1), class = "quorvel_not_finite")
    expect_equal(e$step, 1)
  }
  # a factor whose entries are representable is a result, though R's are not
  f <- ldl_gs(shift_operator(2), matrix(c(1e300, 1e300, 0, 0), 2), 1, 1)
  expect_equal(abs(f$L[2, ]), c(1e300, 1e300))
})

test_that("refused arguments are quorvel_invalid_argument naming the argument", {
  F <- shift_operator(3)
  G <- hand_generator(c(2, 1, 0))
  cases <- list(
    list(quote(ldl_gs(F, G, 1, 2)), "G"),
    list(quote(ldl_gs(F, G[1:2, ], 1, 1)), "G"),
    list(quote(ldl_gs(F, G, -1, 3)), "p"),
    list(quote(ldl_gs(F, G, 1.5, 0.5)), "p"),
    list(quote(ldl_gs(F, G, 1, 1, m = 0)), "m"),
    list(quote(ldl_gs(F, G, 1, 1, m = 4)), "m"),
    list(quote(ldl_gs(F, G, 1, 1, threads = -1)), "threads"),
    list(quote(ldl_gs(F, G, 1, 1, threads = 2^32)), "threads"),
    list(quote(ldl_gs(diag(3), G, 1, 1)), "F"),
    list(quote(ldl_gs(t(as.matrix(F)), G, 1, 1)), "F"),
    list(quote(ldl_gs(matrix(0, 3, 2), G, 1, 1)), "F"),
    list(quote(ldl_gs(F * NaN, G, 1, 1)), "F"),
    list(quote(ldl_gs(F, replace(G, 2, Inf), 1, 1)), "G"),
    list(quote(ldl_gs(F, replace(G, 2, NA), 1, 1)), "G"),
    list(quote(ldl_gs(F, "x", 1, 1)), "G"),
    list(quote(ldl_gs("F", G, 1, 1)), "F"),
    list(quote(ldl_gs(F, G, 1, 1, cholesky = NA)), "cholesky"),
    list(quote(gaussian_loglik(F, array(0, c(3, 2, 0)), 1, 1, 1:3)), "G")
  )
  for (case in cases) {
    e <- expect_error(eval(case[[1]]), class = "quorvel_invalid_argument")
    expect_equal(e$argument, case[[2]], info = deparse(case[[1]]))
  }
})

test_that("a growth that says the factor is not to be trusted warns with quorvel_accuracy", {
  # pivots 2e-15, then 1e14: well-conditioned, yet n*eps*growth is far above 1e-8
  c <- c(1, 1 - 1e-15, 0.5, 0.2)
  w <- expect_warning(ldl_gs(shift_operator(4), hand_generator(c), 1, 1),
                      class = "quorvel_accuracy")
  expect_gt(w$bound, 1e-8)
  expect_equal(w$bound, 4 * .Machine$double.eps * w$growth)
  expect_no_warning(ldl_gs(shift_operator(4), hand_generator(c(4, 1, 0.5, 0.2)), 1, 1))
})

test_that("a batch of generators gives each slice the bits of its own call, growth included", {
  set.seed(7)
  n <- 40L
  F <- shift_operator(n)
  acfs <- sapply(c(-0.5, 0.2, 0.9), function(phi) phi^(0:(n - 1)) / (1 - phi^2))
  Gs <- array(0, c(n, 2, 3))
  for (s in 1:3) Gs[, , s] <- toeplitz_generator(acfs[, s])$G
  for (threads in list(NULL, 1, 3)) {
    f <- ldl_gs(F, Gs, 1, 1, threads = threads, cholesky = TRUE)
    expect_identical(dim(f$L), c(n, n, 3L))
    expect_identical(dim(f$d), c(n, 3L))
    for (s in 1:3) {
      one <- ldl_gs(F, Gs[, , s], 1, 1, cholesky = TRUE)
      expect_identical(f$L[, , s], one$L)
      expect_identical(f$d[, s], one$d)
      expect_identical(f$growth[s], one$growth)
    }
  }
  # a growth of 1 where d has one sign and the peak is on the diagonal
  expect_equal(ldl_gs(F, Gs[, , 1], 1, 1)$growth, 1)
  # complex slices and m < n
  Gc <- Gs + 0i
  Gc[2:n, , 2] <- Gc[2:n, , 2] * exp(0.3i)
  fc <- ldl_gs(F, Gc, 1, 1, m = 5)
  expect_identical(fc$L[, , 2], ldl_gs(F, Gc[, , 2], 1, 1, m = 5)$L)
  # a failed slice names itself
  bad <- Gs
  bad[, , 2] <- matrix(1, n, 2)
  e <- expect_error(ldl_gs(F, bad, 1, 1), class = "quorvel_zero_leading_minor")
  expect_identical(e$slice, 2L)
})

test_that("whiten takes a batch: a shared vector, a column or an n x k array per generator", {
  set.seed(8)
  n <- 30L
  F <- shift_operator(n)
  acfs <- sapply(c(0.1, 0.5, 0.8), function(phi) phi^(0:(n - 1)))
  Gs <- array(0, c(n, 2, 3))
  for (s in 1:3) Gs[, , s] <- toeplitz_generator(acfs[, s])$G
  y <- rnorm(n)
  Y <- matrix(rnorm(3 * n), n, 3)
  B <- array(rnorm(n * 2 * 3), c(n, 2, 3))
  shared <- whiten(F, Gs, 1, 1, y)
  own <- whiten(F, Gs, 1, 1, Y)
  many <- whiten(F, Gs, 1, 1, B)
  expect_identical(dim(many), c(n, 2L, 3L))
  for (s in 1:3) {
    expect_identical(shared[, s], whiten(F, Gs[, , s], 1, 1, y))
    expect_identical(own[, s], whiten(F, Gs[, , s], 1, 1, Y[, s]))
    expect_identical(many[, , s], whiten(F, Gs[, , s], 1, 1, B[, , s]))
    # |L^-1 y|^2 = y^T R^-1 y, L's columns being signed as the recursion leaves them
    expect_equal(sum(own[, s]^2), drop(crossprod(Y[, s], solve(toeplitz(acfs[, s]), Y[, s]))),
                 tolerance = 1e-12)
  }
  e <- expect_error(whiten(F, Gs, 1, 1, Y[, 1:2]), class = "quorvel_invalid_argument")
  expect_identical(e$argument, "B")
})
