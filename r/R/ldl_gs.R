# ldl_gs: the generalized Schur recursion on one generator, L diag(d) L^H = R.

ldl_gs <- function(F, G, p, q, m = NULL, threads = NULL, cholesky = FALSE) {
  op <- engine_operator(F)
  n <- op$n
  g <- generator_matrix(G, p, q, n)
  m <- if (is.null(m)) n else whole_number(m, "m", 1, n)
  if (n * m > UINT32_MAX) invalid_argument("m", "n * m exceeds 2^32 - 1")
  if (!is.logical(cholesky) || length(cholesky) != 1 || is.na(cholesky))
    invalid_argument("cholesky", "cholesky must be TRUE or FALSE")
  G <- g$G
  if (op$complex && !is.complex(G)) G <- G + 0i
  r <- .engine_factor(op, G, g$p, g$q, as.integer(m), thread_count(threads), cholesky)
  raise_status(r$status, "ldl_gs")
  warn_growth(r$growth, n, "ldl_gs")
  list(L = r$L, d = r$d)
}
