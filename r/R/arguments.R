# The checks of R's arguments and their conversion into what the engine takes.

UINT32_MAX <- 4294967295

# A whole number in [lo, hi] as a double, or the refusal naming `name`.
whole_number <- function(x, name, lo, hi, call = sys.call(-1)) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x != trunc(x) || x < lo || x > hi)
    invalid_argument(name, sprintf("%s must be a whole number in [%s, %s]", name,
                                   format(lo, scientific = FALSE), format(hi, scientific = FALSE)),
                     call = call)
  as.double(x)
}

thread_count <- function(threads, call = sys.call(-1)) {
  if (is.null(threads)) return(0)
  whole_number(threads, "threads", 0, UINT32_MAX, call = call)
}

numbers <- function(x, name, call = sys.call(-1)) {
  if (is(x, "Matrix")) x <- as.matrix(x)
  if (!(is.numeric(x) || is.complex(x)) || is.object(x))
    invalid_argument(name, sprintf("%s must be a numeric or complex vector or matrix", name),
                     call = call)
  if (!all(is.finite(x)))
    invalid_argument(name, sprintf("%s must hold finite values (no NA, NaN or Inf)", name),
                     call = call)
  if (is.integer(x) || is.logical(x)) storage.mode(x) <- "double"
  x
}

# The generator G as an n x (p+q) matrix, with p and q checked against its width.
generator_matrix <- function(G, p, q, n, call = sys.call(-1)) {
  G <- numbers(G, "G", call = call)
  if (is.null(dim(G))) dim(G) <- c(length(G), 1L)
  if (length(dim(G)) != 2L || nrow(G) != n)
    invalid_argument("G", sprintf("G must be a matrix of n = %d rows", n), call = call)
  p <- whole_number(p, "p", 0, .Machine$integer.max, call = call)
  q <- whole_number(q, "q", 0, .Machine$integer.max, call = call)
  if (p + q != ncol(G))
    invalid_argument("G", sprintf("G has %d columns, but p + q = %d", ncol(G), p + q),
                     call = call)
  list(G = G, p = as.integer(p), q = as.integer(q))
}

# A batch of generators as an n x (p+q) x b array (a matrix is a batch of one).
generator_batch <- function(G, p, q, n, call = sys.call(-1)) {
  if (length(dim(G)) == 3L) {
    G <- numbers(G, "G", call = call)
    d <- dim(G)
    if (d[3] < 1L) invalid_argument("G", "a batch G must hold at least one generator", call = call)
    one <- generator_matrix(array(G[, , 1], d[1:2]), p, q, n, call = call)
    one$G <- G
    return(one)
  }
  one <- generator_matrix(G, p, q, n, call = call)
  dim(one$G) <- c(dim(one$G), 1L)
  one
}
