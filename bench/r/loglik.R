# The Toeplitz log-likelihood from R against the engine's warm C call, Durbin-Levinson and chol.
#   Rscript bench/r/loglik.R FORWARD_WARM OUT.md [sizes]
# FORWARD_WARM is the compiled forward_warm.c (the engine's quorvel_forward timed in C); OUT.md
# receives the markdown table.  Each contestant runs once untimed, then is timed `reps` times by
# the monotonic clock; the table gives the minimum and the median.  Run by bench/r/run.sh.
suppressPackageStartupMessages(library(quorvel))
args <- commandArgs(trailingOnly = TRUE)
warm <- args[1]
out <- args[2]
sizes <- if (length(args) >= 3) as.numeric(strsplit(args[3], ",")[[1]]) else c(4000, 1e5)

# the problem forward_warm.c times: an AR(1) autocovariance and y_i = sin(i), i = 0..n-1
problem <- function(n) list(acf = 0.7^(0:(n - 1)) / (1 - 0.49), y = sin(0:(n - 1)))

# the log-likelihood by Durbin-Levinson in R's own vector arithmetic: the order-k predictor
# phi from order k-1, and the innovations e_k with their variances v_k
durbin_levinson <- function(acf, y) {
  n <- length(y)
  v <- acf[1]
  phi <- numeric(0)
  logs <- log(v)
  quad <- y[1]^2 / v
  for (k in seq_len(n - 1)) {
    a <- (acf[k + 1] - if (k > 1) sum(phi * acf[k:2]) else 0) / v
    phi <- c(phi - a * rev(phi), a)
    v <- v * (1 - a^2)
    e <- y[k + 1] - sum(phi * y[k:1])
    logs <- logs + log(v)
    quad <- quad + e^2 / v
  }
  -0.5 * (quad + logs + n * log(2 * pi))
}

# the dense route: form T, factor it with LAPACK (R's BLAS), one triangular solve
dense_chol <- function(acf, y) {
  C <- chol(toeplitz(acf))
  z <- backsolve(C, y, transpose = TRUE)
  -0.5 * (sum(z^2) + 2 * sum(log(diag(C))) + length(y) * log(2 * pi))
}

clock <- function(f, reps) {
  f()
  t <- numeric(reps)
  for (i in seq_len(reps)) {
    s <- Sys.time()
    f()
    t[i] <- as.numeric(Sys.time() - s, units = "secs")
  }
  c(min(t), median(t))
}

load_average <- function() scan("/proc/loadavg", what = "", n = 1, quiet = TRUE)

rows <- list()
row <- function(n, what, threads, t, reps, engine) {
  rows[[length(rows) + 1]] <<- data.frame(
    n = format(n, scientific = FALSE), contestant = what, threads = threads, reps = reps,
    min_ms = sprintf("%.3f", 1e3 * t[1]), median_ms = sprintf("%.3f", 1e3 * t[2]),
    ratio = if (is.null(engine)) "" else sprintf("%.3f", t[1] / engine[1]),
    load = load_average())
}

for (n in sizes) {
  pr <- problem(n)
  reps <- if (n <= 10000) 30 else 3
  for (threads in c(1, 0)) {
    c_out <- system2(warm, c(format(n, scientific = FALSE), reps, threads), stdout = TRUE)
    engine <- as.numeric(strsplit(c_out, " ")[[1]])
    row(n, "engine: quorvel_forward from C (warm)", threads, engine, reps, NULL)
    if (threads == 1) engine1 <- engine
    op <- quorvel:::shift_form(n)
    G <- array(quorvel:::toeplitz_g(pr$acf), c(n, 2, 1))
    Y <- array(pr$y, c(n, 1, 1))
    row(n, "R: the package's .Call alone", threads,
        clock(function() quorvel:::.engine_forward(op, G, 1L, 1L, Y, threads, TRUE), reps),
        reps, engine)
    row(n, "R: toeplitz_loglik(acf, y)", threads,
        clock(function() toeplitz_loglik(pr$acf, pr$y, threads = threads), reps), reps, engine)
  }
  # Durbin-Levinson in R: O(n^2) in n steps of vector arithmetic; one run at large n
  row(n, "R: Durbin-Levinson (vectorised R)", 1,
      clock(function() durbin_levinson(pr$acf, pr$y), if (n <= 10000) 5 else 1),
      if (n <= 10000) 5 else 1, engine1)
  if (n <= 4000) {
    row(n, "R: chol(toeplitz(acf)) + backsolve", "BLAS",
        clock(function() dense_chol(pr$acf, pr$y), 5), 5, engine1)
    T <- toeplitz(pr$acf)
    row(n, "R: chol(T) + backsolve, T formed before", "BLAS",
        clock(function() {
          C <- chol(T)
          z <- backsolve(C, pr$y, transpose = TRUE)
          -0.5 * (sum(z^2) + 2 * sum(log(diag(C))) + n * log(2 * pi))
        }, 5), 5, engine1)
  }
  ll <- c(toeplitz_loglik(pr$acf, pr$y), durbin_levinson(pr$acf, pr$y),
          if (n <= 4000) dense_chol(pr$acf, pr$y))
  message(sprintf("n = %g: log-likelihoods %s", n, paste(sprintf("%.12g", ll), collapse = ", ")))
}

table <- do.call(rbind, rows)
header <- c("n", "contestant", "threads", "reps", "min (ms)", "median (ms)",
            "min / engine's min", "load average (1 min)")
md <- c(paste("|", paste(header, collapse = " | "), "|"),
        paste("|", paste(rep("---", length(header)), collapse = " | "), "|"),
        apply(table, 1, function(r) paste("|", paste(trimws(r), collapse = " | "), "|")))
writeLines(md, out)
cat(md, sep = "\n")
