# The package's results against the shared fixture of the Python package's, bit for bit.

fx <- if (nzchar(fixture_path())) read_fixture(fixture_path()) else NULL
skip_without_fixture <- function() {
  if (is.null(fx)) skip("tests/fixtures/shared.txt not found (set QUORVEL_FIXTURE)")
}

test_that("the fixture's hex floats read back to the doubles written", {
  skip_without_fixture()
  lines <- readLines(fixture_path())[c(FALSE, TRUE)]
  for (i in seq_along(fx)) {
    x <- as.vector(fx[[i]])
    parts <- if (is.complex(x)) as.vector(rbind(Re(x), Im(x))) else x
    expect_identical(as.numeric(strsplit(lines[i], " ")[[1]]), parts)
    # R writes the same doubles back in its own hex form, which reads as they do
    expect_true(identical(as.numeric(sprintf("%a", parts)), parts, num.eq = FALSE))
  }
})

test_that("Toeplitz results, real and complex, have the Python package's bits", {
  skip_without_fixture()
  for (case in c("toeplitz_real", "toeplitz_complex")) {
    at <- function(what) fx[[paste0(case, ".", what)]]
    acf <- at("acf"); y <- at("y")
    g <- toeplitz_generator(acf)
    expect_bits(g$G, at("G"))
    f <- ldl_gs(g$F, g$G, g$p, g$q)
    expect_bits(f$L, at("L"))
    expect_bits(f$d, at("d"))
    expect_bits(toeplitz_loglik(acf, y), at("loglik"))
    expect_bits(as.vector(toeplitz_logdet(acf)), at("logdet"))
    expect_bits(toeplitz_solve(acf, y), at("solve"))
  }
})

# log |det R| of a general generator, which the package shows through its log-likelihoods
logdet_of <- function(F, G, p, q) {
  g <- quorvel:::generator_batch(G, p, q, nrow(G))
  quorvel:::forward_pass(quorvel:::engine_operator(F), g$G, g$p, g$q, NULL, NULL, TRUE,
                         "logdet")$logdet
}

test_that("block Toeplitz results have the Python package's bits", {
  skip_without_fixture()
  g <- block_toeplitz_generator(fx$block.T)
  expect_bits(g$G, fx$block.G)
  f <- ldl_gs(g$F, g$G, g$p, g$q)
  expect_bits(f$L, fx$block.L)
  expect_bits(f$d, fx$block.d)
  expect_bits(gaussian_loglik(g$F, g$G, g$p, g$q, fx$block.y), fx$block.loglik)
  expect_bits(logdet_of(g$F, g$G, g$p, g$q), fx$block.logdet)
  expect_bits(whiten(g$F, g$G, g$p, g$q, fx$block.y), fx$block.whiten)
})

test_that("a general generator with a sparse shift F gives the Python package's bits", {
  skip_without_fixture()
  for (F in list(fx$general.F, Matrix::Matrix(fx$general.F, sparse = TRUE))) {
    f <- ldl_gs(F, fx$general.G, 2, 1)
    expect_bits(f$L, fx$general.L)
    expect_bits(f$d, fx$general.d)
    expect_bits(f$growth, fx$general.growth)
    expect_bits(whiten(F, fx$general.G, 2, 1, fx$general.B), fx$general.whiten)
    expect_bits(gaussian_loglik(F, fx$general.G, 2, 1, fx$general.B), fx$general.loglik)
    expect_bits(logdet_of(F, fx$general.G, 2, 1), fx$general.logdet)
  }
})

test_that("a batch gives the Python package's bits slice by slice", {
  skip_without_fixture()
  n <- nrow(fx$batch.acf)
  expect_bits(toeplitz_loglik(fx$batch.acf, fx$batch.y), fx$batch.loglik)
  expect_bits(as.vector(toeplitz_logdet(fx$batch.acf)), fx$batch.logdet)
  for (s in 1:3) expect_bits(toeplitz_generator(fx$batch.acf[, s])$G, fx$batch.G[, , s])
  f <- ldl_gs(shift_operator(n), fx$batch.G, 1, 1)
  expect_bits(f$L, fx$batch.L)
  expect_bits(f$d, fx$batch.d)
  expect_bits(f$growth, fx$batch.growth)
  expect_bits(whiten(shift_operator(n), fx$batch.G, 1, 1, fx$batch.y), fx$batch.whiten)
})

test_that("long series sum their logarithms in the Python package's order", {
  skip_without_fixture()
  for (case in c("long_real", "long_complex")) {
    at <- function(what) fx[[paste0(case, ".", what)]]
    expect_bits(toeplitz_loglik(at("acf"), at("y")), at("loglik"))
    expect_bits(as.vector(toeplitz_logdet(at("acf"))), at("logdet"))
  }
})
