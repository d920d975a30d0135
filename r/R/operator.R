# The displacement operator F in the engine's row-compressed form, from Matrix or base matrices.

FORM_CSR <- 0L
FORM_SHIFT <- 1L

# The down-shift by k as a sparse matrix: ones at (j, j - k).
shift_operator <- function(n, k = 1) {
  n <- whole_number(n, "n", 0, .Machine$integer.max)
  k <- whole_number(k, "k", 1, .Machine$integer.max)
  ones <- max(n - k, 0)
  Matrix::sparseMatrix(i = seq_len(ones) + k, j = seq_len(ones), x = rep(1, ones),
                       dims = c(n, n))
}

# The engine's description of F (n x n, strictly lower triangular, finite): a list of the form,
# the 0-based row offsets and columns, and the real and imaginary parts of the values.
engine_operator <- function(F, call = sys.call(-1)) {
  if (is(F, "Matrix")) {
    d <- dim(F)
    if (is(F, "zMatrix") || is(F, "nMatrix") || is(F, "lMatrix") || is(F, "iMatrix"))
      F <- as.matrix(F)
    else
      F <- as(as(as(F, "dMatrix"), "generalMatrix"), "RsparseMatrix")
  }
  if (is(F, "dgRMatrix")) {
    n <- F@Dim[1]
    if (F@Dim[2] != n) invalid_argument("F", "F must be square", call = call)
    rowptr <- as.double(F@p)
    col <- F@j
    re <- F@x
    im <- NULL
  } else if (is.matrix(F) && (is.numeric(F) || is.complex(F) || is.logical(F))) {
    n <- nrow(F)
    if (ncol(F) != n) invalid_argument("F", "F must be square", call = call)
    at <- which(F != 0 | is.na(F), arr.ind = TRUE)
    at <- at[order(at[, 1], at[, 2]), , drop = FALSE]
    values <- F[at]
    rowptr <- c(0, cumsum(tabulate(at[, 1], nbins = n)))
    col <- as.integer(at[, 2] - 1L)
    re <- as.double(Re(values))
    im <- if (is.complex(F)) as.double(Im(values)) else NULL
  } else {
    invalid_argument("F", "F must be a sparse Matrix or a numeric or complex matrix",
                     call = call)
  }
  if (n < 1) invalid_argument("F", "F must not be empty", call = call)
  row <- rep.int(seq_len(n) - 1L, diff(rowptr))
  if (any(col >= row))
    invalid_argument("F", "F must be strictly lower triangular", call = call)
  if (!all(is.finite(re)) || (!is.null(im) && !all(is.finite(im))))
    invalid_argument("F", "F must hold finite values (no NA, NaN or Inf)", call = call)
  list(form = FORM_CSR, b = 0L, rowptr = rowptr, col = col, re = re, im = im, n = n,
       complex = !is.null(im))
}

# The down-shift by k as the engine's own form (no arrays).
shift_form <- function(n, k = 1L) {
  list(form = FORM_SHIFT, b = as.integer(k), rowptr = NULL, col = NULL, re = NULL, im = NULL,
       n = n, complex = FALSE)
}
