# Small dense matrices and their generators, built here in R so that the tests of the recursion
# do not rest on the library's own generators.

# The Hermitian Toeplitz matrix with first column c.
dense_toeplitz <- function(c) {
  n <- length(c)
  T <- matrix(c[1], n, n) * (if (is.complex(c)) 1 + 0i else 1)
  for (i in seq_len(n)) for (j in seq_len(n))
    T[i, j] <- if (i >= j) c[i - j + 1] else Conj(c[j - i + 1])
  T
}

# [a b] with a = c / s, b = (0, c[-1]) / s, s = sqrt(c[1]) (c[1] > 0): T - Z T Z^H = a a^H - b b^H
hand_generator <- function(c) {
  s <- sqrt(Re(c[1]))
  cbind(c / s, c(0, c[-1]) / s)
}

# the lower Cholesky factor of a Hermitian positive definite matrix, column by column
complex_cholesky <- function(R) {
  n <- nrow(R)
  L <- matrix(0i, n, n)
  for (j in seq_len(n)) {
    s <- R[j, j] - sum(Mod(L[j, seq_len(j - 1)])^2)
    L[j, j] <- sqrt(Re(s))
    for (i in seq_len(n - j) + j)
      L[i, j] <- (R[i, j] - sum(L[i, seq_len(j - 1)] * Conj(L[j, seq_len(j - 1)]))) / L[j, j]
  }
  L
}

# L diag(d) L^H
product <- function(f) f$L %*% diag(f$d, length(f$d)) %*% Conj(t(f$L))

# a random lower triangular F with a strictly lower pattern, and the R it defines with G:
# R = sum_k F^k G J G^H (F^H)^k, a finite sum for nilpotent F
displacement_matrix <- function(F, G, p, q) {
  J <- diag(c(rep(1, p), rep(-1, q)), p + q)
  n <- nrow(G)
  R <- matrix(0, n, n)
  term <- G %*% J %*% Conj(t(G))
  Fk <- diag(n)
  for (k in seq_len(n)) {
    R <- R + Fk %*% term %*% Conj(t(Fk))
    Fk <- F %*% Fk
  }
  R
}
