# ldl_gs: the generalized Schur recursion on a generator or a batch of them, L diag(d) L^H = R.

ldl_gs <- function(F, G, p, q, m = NULL, threads = NULL, cholesky = FALSE) {
  op <- engine_operator(F)
  n <- op$n
  batch <- length(dim(G)) == 3L
  g <- generator_batch(G, p, q, n)
  b <- dim(g$G)[3]
  m <- if (is.null(m)) n else whole_number(m, "m", 1, n)
  if (n * m > UINT32_MAX) invalid_argument("m", "n * m exceeds 2^32 - 1")
  if (n * m * b > .Machine$integer.max)
    invalid_argument("G", "the factors of the batch exceed the length of one R array")
  if (!is.logical(cholesky) || length(cholesky) != 1 || is.na(cholesky))
    invalid_argument("cholesky", "cholesky must be TRUE or FALSE")
  G <- g$G
  if (op$complex && !is.complex(G)) G <- G + 0i
  r <- .engine_factor(op, G, g$p, g$q, as.integer(m), thread_count(threads), cholesky)
  raise_status(r$status, "ldl_gs", batch = batch)
  # one warning for the batch, of its worst slice
  worst <- if (all(is.nan(r$growth))) 1L else which.max(r$growth)
  warn_growth(r$growth[worst], n, if (batch && b > 1) sprintf("ldl_gs (slice %d)", worst)
                                  else "ldl_gs")
  if (batch) return(list(L = r$L, d = r$d, growth = r$growth))
  list(L = array(r$L, c(n, m)), d = as.vector(r$d), growth = r$growth)
}
