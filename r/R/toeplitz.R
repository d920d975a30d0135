# Shortcuts for the Hermitian Toeplitz matrix T with first column acf, T[i, j] = acf[i - j + 1].

# The generators of the columns of acf (n x b) as an n x 2 x b batch.
toeplitz_batch <- function(acf, call = sys.call(-1)) {
  acf <- numbers(acf, "acf", call = call)
  if (is.null(dim(acf))) dim(acf) <- c(length(acf), 1L)
  if (length(dim(acf)) != 2L || nrow(acf) < 1 || ncol(acf) < 1)
    invalid_argument("acf", "acf must be a vector or a matrix with one autocovariance per column",
                     call = call)
  n <- nrow(acf)
  G <- array(if (is.complex(acf)) 0i else 0, c(n, 2L, ncol(acf)))
  for (s in seq_len(ncol(acf))) G[, , s] <- toeplitz_g(acf[, s], call = call)
  list(G = G, p = 1L, q = 1L, n = n, vector = ncol(acf) == 1L)
}

toeplitz_loglik <- function(acf, y, threads = NULL, errors = c("stop", "nan")) {
  errors <- errors_choice(errors)
  g <- toeplitz_batch(acf)
  batch_loglik(shift_form(g$n), g, y, threads, errors, "toeplitz_loglik")
}

toeplitz_logdet <- function(acf, threads = NULL, errors = c("stop", "nan")) {
  errors <- errors_choice(errors)
  g <- toeplitz_batch(acf)
  r <- forward_pass(shift_form(g$n), g$G, g$p, g$q, NULL, threads, errors == "stop",
                    "toeplitz_logdet")
  structure(r$logdet, sign = r$sign)
}

toeplitz_solve <- function(acf, b, threads = NULL) {
  acf <- numbers(acf, "acf")
  if (!is.null(dim(acf)) || length(acf) < 1)
    invalid_argument("acf", "acf must be a vector of at least one value")
  n <- length(acf)
  G <- toeplitz_g(acf)
  rhs <- rhs_matrix(b, n, "b")
  f <- ldl_gs(shift_operator(n), G, 1L, 1L, threads = threads)
  B <- rhs$B
  if (is.complex(B) && !is.complex(f$L)) f$L <- f$L + 0i
  if (is.complex(f$L) && !is.complex(B)) B <- B + 0i
  x <- .engine_ldl_solve(f$L, f$d, B)
  if (rhs$vector) as.vector(x) else x
}
