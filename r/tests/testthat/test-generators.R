# The library's Toeplitz and block Toeplitz generators, through ldl_gs, against the dense matrix.

test_that("toeplitz_generator: real and complex, definite and not, at any scale", {
  cases <- list(c(4, 1, 0.5, 0.25), c(-3, 1, 0.5), c(1, 2, 0.5, 0.3),
                c(5, 1 + 2i, -0.5 + 0.25i), 1e-200 * c(4, 1, 0.5), 1e200 * c(4, 1, 0.5))
  for (c in cases) {
    g <- toeplitz_generator(c)
    expect_s4_class(g$F, "dgCMatrix")
    expect_equal(c(g$p, g$q), c(1L, 1L))
    f <- ldl_gs(g$F, g$G, g$p, g$q)
    T <- dense_toeplitz(c)
    expect_equal(product(f) / max(Mod(T)), T / max(Mod(T)), tolerance = 1e-12, info = format(c))
  }
  expect_error(toeplitz_generator(c(1i, 1)), class = "quorvel_invalid_argument")
  expect_error(toeplitz_generator(numeric()), class = "quorvel_invalid_argument")
})

test_that("block_toeplitz_generator: definite and indefinite T_0, real and complex", {
  T0 <- matrix(c(4, 1, 1, 3), 2)
  T1 <- matrix(c(0.5, 0.2, -0.1, 0.3), 2)
  T2 <- matrix(c(0.1, 0, 0.05, -0.1), 2)
  block <- function(T0, T1, T2) {
    H <- function(X) Conj(t(X))
    rbind(cbind(T0, T1, T2), cbind(H(T1), T0, T1), cbind(H(T2), H(T1), T0))
  }
  cases <- list(list(T0, T1, T2), list(diag(c(2, -1)), T1, T2),
                list(T0 + 0i * 1, T1 + 0.2i, T2 - 0.1i))
  cases[[3]][[1]][1, 2] <- 1 + 0.5i
  cases[[3]][[1]][2, 1] <- 1 - 0.5i
  for (case in cases) {
    g <- block_toeplitz_generator(do.call(cbind, case))
    expect_equal(c(g$p, g$q), c(2L, 2L))
    expect_equal(dim(g$G), c(6L, 4L))
    f <- ldl_gs(g$F, g$G, g$p, g$q)
    expect_equal(product(f), do.call(block, case), tolerance = 1e-12)
  }
  expect_error(block_toeplitz_generator(cbind(matrix(c(1, 2, 0, 1), 2), T1)),
               class = "quorvel_invalid_argument")  # T_0 not symmetric
  expect_error(block_toeplitz_generator(cbind(matrix(1, 2, 2), T1)),
               class = "quorvel_invalid_argument")  # T_0 singular
  expect_error(block_toeplitz_generator(matrix(1, 2, 3)), class = "quorvel_invalid_argument")
})
