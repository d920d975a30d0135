# The records of tests/fixtures/shared.txt: exact results of the Python package, as a named list.

# The fixture file: copied beside the tests by scripts/r-check, or named by QUORVEL_FIXTURE;
# "" where neither is there (a check of the package away from the project's tree).
fixture_path <- function() {
  here <- test_path("fixtures", "shared.txt")
  if (file.exists(here)) return(here)
  given <- Sys.getenv("QUORVEL_FIXTURE")
  if (nzchar(given) && file.exists(given)) given else ""
}

# Each record is a line "name kind dim1 [dim2 ...]" then a line of C99 hex floats, column-major,
# a complex value as its real then its imaginary part.
read_fixture <- function(path) {
  lines <- readLines(path)
  heads <- strsplit(lines[c(TRUE, FALSE)], " ", fixed = TRUE)
  values <- strsplit(lines[c(FALSE, TRUE)], " ", fixed = TRUE)
  out <- Map(function(h, v) {
    x <- as.numeric(v)
    if (h[2] == "complex") x <- complex(real = x[c(TRUE, FALSE)], imaginary = x[c(FALSE, TRUE)])
    dims <- as.integer(h[-(1:2)])
    if (length(dims) > 1) dim(x) <- dims
    x
  }, heads, values)
  names(out) <- vapply(heads, `[`, "", 1)
  out
}

# Equal bit for bit: identical() without its equating of -0 with 0 and of NaN payloads.
expect_bits <- function(got, want) {
  expect_identical(got, want)
  expect_true(identical(got, want, num.eq = FALSE))
}
