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

toeplitz_loglik <- function(acf, y, threads = NULL, errors = c("stop", "nan"), grad = FALSE) {
  errors <- errors_choice(errors)
  if (!is.logical(grad) || length(grad) != 1 || is.na(grad))
    invalid_argument("grad", "grad must be TRUE or FALSE")
  if (grad) return(toeplitz_loglik_grad(acf, y, errors))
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

# l with dl/dc (summed over the columns of y) and dl/dy, by one quorvel_toeplitz_loglik call.
toeplitz_loglik_grad <- function(acf, y, errors, call = sys.call(-1)) {
  name <- "toeplitz_loglik"
  acf <- numbers(acf, "acf", call = call)
  if (!is.null(dim(acf)) || length(acf) < 1)
    invalid_argument("acf", "with grad = TRUE, acf must be a vector of at least one value",
                     call = call)
  if (Im(acf[1]) != 0)
    invalid_argument("acf", "acf[1] must be real", call = call)
  n <- length(acf)
  rhs <- rhs_matrix(y, n, "y", call = call)
  Y <- rhs$B
  if (is.complex(acf) || is.complex(Y)) {
    acf <- acf + 0i
    Y <- Y + 0i
  }
  r <- .engine_toeplitz_loglik(acf, Y)
  shape <- function(dy) if (rhs$vector) as.vector(dy) else dy
  if (r$code != STATUS_OK) {
    if (r$code == STATUS_INVALID || errors == "stop") {
      step <- r$step + 1
      if (r$code == STATUS_BREAKDOWN && r$detail != DETAIL_NAN_PIVOT)
        quorvel_stop("quorvel_not_positive_definite",
                     sprintf("%s: the covariance is not positive definite (step %d)", name, step),
                     step = step, slice = 1L, call = call)
      raise_status(list(code = r$code, codes = r$code, arguments = r$argument, steps = r$step,
                        details = r$detail), name, n = n, call = call)
    }
    return(list(loglik = rep(NaN, ncol(Y)), dc = r$dc * NaN, dy = shape(r$dy * NaN)))
  }
  if (r$flags != 0L)
    warning(structure(class = c("quorvel_accuracy", "warning", "condition"), list(
      message = sprintf(paste0("%s: the result may be inaccurate: n*eps*growth = %.3g, ",
                               "weakest relative pivot %.3g at step %d"),
                        name, r$bound, r$weak_pivot, r$weak_step + 1),
      call = call, bound = r$bound, weak_pivot = r$weak_pivot, step = r$weak_step + 1)))
  list(loglik = r$loglik, dc = r$dc, dy = shape(r$dy))
}
