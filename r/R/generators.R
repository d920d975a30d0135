# Generators of Hermitian Toeplitz and block Toeplitz matrices, made by the library.

# The generator matrix (n x 2) of the Toeplitz matrix with first column c.
toeplitz_g <- function(c, name = "acf", call = sys.call(-1)) {
  G <- .engine_toeplitz_generator(c)
  if (is.null(G))
    invalid_argument(name, sprintf("%s[1] must be real (its imaginary part zero)", name),
                     call = call)
  G
}

toeplitz_generator <- function(c) {
  c <- numbers(c, "c")
  if (!is.null(dim(c)) || length(c) < 1)
    invalid_argument("c", "c must be a vector of at least one value")
  n <- length(c)
  list(F = shift_operator(n), G = toeplitz_g(c, "c"), p = 1L, q = 1L)
}

block_toeplitz_generator <- function(T) {
  T <- numbers(T, "T")
  if (!is.matrix(T) || nrow(T) < 1 || ncol(T) %% nrow(T) != 0 || ncol(T) == 0)
    invalid_argument("T", "T must be a K x (N*K) matrix [T_0 ... T_{N-1}], K >= 1")
  K <- nrow(T)
  N <- ncol(T) %/% K
  G <- .engine_block_toeplitz_generator(T, K, N)
  if (is.integer(G)) {
    if (G == STATUS_NO_MEMORY)
      quorvel_stop("quorvel_no_memory", .engine_message(MSG_NO_MEMORY, "block_toeplitz_generator",
                                                         integer()))
    invalid_argument("T", "T_0 = T[, 1:K] must be Hermitian and nonsingular")
  }
  list(F = shift_operator(N * K, K), G = G, p = K, q = K)
}
