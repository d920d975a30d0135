# The forward pass without a stored factor: whitening and the Gaussian log-likelihood.

errors_choice <- function(errors, call = sys.call(-1)) {
  if (!is.character(errors) || length(errors) < 1 || !errors[1] %in% c("stop", "nan"))
    invalid_argument("errors", "errors must be \"stop\" or \"nan\"", call = call)
  errors[1]
}

# One quorvel_forward call on the batch G (n x w x b) with B (n x k x b, or NULL).  With `raise`
# the library stops at a failure, having run every slice before the first failed one, whose
# error is raised; without, every slice runs, a failed one holding NaN.
forward_pass <- function(op, G, p, q, B, threads, raise, name, call = sys.call(-1)) {
  complex <- op$complex || is.complex(G) || is.complex(B)
  if (complex) {
    if (!is.complex(G)) G <- G + 0i
    if (!is.null(B) && !is.complex(B)) B <- B + 0i
  }
  r <- .engine_forward(op, G, p, q, B, thread_count(threads, call = call), !raise)
  if (raise || r$status$code == STATUS_INVALID)
    raise_status(r$status, name, batch = dim(G)[3] > 1, n = dim(G)[1], call = call)
  r$complex <- complex
  r
}

# Right-hand sides as an n x k matrix, and whether they were a vector.
rhs_matrix <- function(B, n, name, call = sys.call(-1)) {
  B <- numbers(B, name, call = call)
  vector <- is.null(dim(B))
  if (vector) dim(B) <- c(length(B), 1L)
  if (length(dim(B)) != 2L || nrow(B) != n)
    invalid_argument(name, sprintf("%s must be a vector of length n = %d or a matrix of n rows",
                                   name, n), call = call)
  list(B = B, vector = vector)
}

# L^-1 B for one generator (B a vector or n x k), or for each generator of a batch of b: B a
# vector (shared) or an n x b matrix (a column each) gives n x b, an n x k x b array n x k x b.
whiten <- function(F, G, p, q, B, threads = NULL) {
  op <- engine_operator(F)
  n <- op$n
  g <- generator_batch(G, p, q, n)
  nb <- dim(g$G)[3]
  if (nb > 1L && length(dim(B)) == 3L) {
    B <- numbers(B, "B")
    if (dim(B)[1] != n || dim(B)[3] != nb)
      invalid_argument("B", sprintf("a batch B must be n x k x %d with n = %d", nb, n))
    return(forward_pass(op, g$G, g$p, g$q, B, threads, TRUE, "whiten")$B)
  }
  b <- rhs_matrix(B, n, "B")
  Bm <- b$B
  if (nb == 1L) {
    dim(Bm) <- c(dim(Bm), 1L)
    Y <- forward_pass(op, g$G, g$p, g$q, Bm, threads, TRUE, "whiten")$B
    return(if (b$vector) as.vector(Y) else array(Y, dim(b$B)))
  }
  if (b$vector) Bm <- Bm[, rep(1L, nb), drop = FALSE]
  else if (ncol(Bm) != nb)
    invalid_argument("B", sprintf(paste("B must be a vector, an n x %d matrix (a column per",
                                        "generator) or an n x k x %d array"), nb, nb))
  dim(Bm) <- c(n, 1L, nb)
  array(forward_pass(op, g$G, g$p, g$q, Bm, threads, TRUE, "whiten")$B, c(n, nb))
}

# The log-likelihoods of a forward pass run with every slice (failed ones NaN), slice by slice
# and column by column.  A slice with a negative pivot is not positive definite; with errors
# "stop" the first slice that failed either way raises its error.
logliks <- function(r, n, k, b, errors, name, call = sys.call(-1)) {
  d <- matrix(r$d, n, b)
  failed <- r$status$codes != STATUS_OK
  negative <- !failed & colSums(d < 0) > 0
  if (errors == "stop" && any(failed | negative)) {
    s <- which(failed | negative)[1]
    if (failed[s]) {
      st <- r$status
      st$code <- st$codes[s]
      st$codes[-s] <- STATUS_OK
      raise_status(st, name, batch = b > 1, n = n, call = call)
    }
    step <- which(d[, s] < 0)[1]
    quorvel_stop("quorvel_not_positive_definite",
                 sprintf("%s: the covariance is not positive definite (a negative pivot at step %d%s)",
                         name, step, if (b > 1) sprintf(", slice %d", s) else ""),
                 step = step, slice = s, call = call)
  }
  norm <- if (r$complex) n * log(pi) else n * log(2 * pi)
  quad <- matrix(r$quad, k, b)
  logdet <- rep(r$logdet, each = k)
  value <- if (r$complex) -(quad + logdet + norm) else -0.5 * (quad + logdet + norm)
  value[, failed | negative] <- NaN
  value
}

gaussian_loglik <- function(F, G, p, q, y, threads = NULL, errors = c("stop", "nan")) {
  errors <- errors_choice(errors)
  op <- engine_operator(F)
  g <- generator_batch(G, p, q, op$n)
  batch_loglik(op, g, y, threads, errors, "gaussian_loglik")
}

# The log-likelihoods of y under each generator of the batch g: one G and y of k columns gives
# k values; b generators and y a vector (shared) or of b columns (one each) give b values.
batch_loglik <- function(op, g, y, threads, errors, name, call = sys.call(-1)) {
  n <- op$n
  b <- dim(g$G)[3]
  Y <- rhs_matrix(y, n, "y", call = call)$B
  k <- ncol(Y)
  if (b == 1L) {
    dim(Y) <- c(n, k, 1L)
    r <- forward_pass(op, g$G, g$p, g$q, Y, threads, FALSE, name, call = call)
    return(as.vector(logliks(r, n, k, 1L, errors, name, call = call)))
  }
  if (k == 1L) Y <- Y[, rep(1L, b), drop = FALSE]
  else if (k != b)
    invalid_argument("y", sprintf("y must be a vector or have one column per generator (%d)", b),
                     call = call)
  dim(Y) <- c(n, 1L, b)
  r <- forward_pass(op, g$G, g$p, g$q, Y, threads, FALSE, name, call = call)
  as.vector(logliks(r, n, 1L, b, errors, name, call = call))
}
