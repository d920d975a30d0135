# The package's conditions: classed errors for a refused argument and for each engine status.

# An error of class `class` (then "quorvel_error"), with further fields such as step and slice.
quorvel_stop <- function(class, message, ..., call = sys.call(-1)) {
  stop(structure(class = c(class, "quorvel_error", "error", "condition"),
                 list(message = message, call = call, ...)))
}

invalid_argument <- function(argument, message, call = sys.call(-1)) {
  quorvel_stop("quorvel_invalid_argument", message, argument = argument, call = call)
}

# The engine's status codes, as quorvel.h numbers them.
STATUS_OK <- 0L
STATUS_NO_MEMORY <- 1L
STATUS_BREAKDOWN <- 2L
STATUS_NOT_FINITE <- 3L
STATUS_INVALID <- 4L
# a breakdown's detail: the J-norm that stopped it was NaN (else zero)
DETAIL_NAN_PIVOT <- 2L
# the library's message numbers used here
MSG_NO_MEMORY <- 11L
MSG_ZERO_MINOR <- 12L
MSG_OVERFLOW <- 15L

ARGUMENT_NAMES <- c("F", "G", "p", "q", "m", "the outputs", "the options")

# Raises the condition of the first failed slice of a call's status (1-based steps and slices);
# `batch` says whether to name the slice; `n` is the order (a forward pass reports values of
# L^-1 B that are not finite as step n).
raise_status <- function(status, name, batch = FALSE, n = Inf, call = sys.call(-1)) {
  if (status$code == STATUS_OK) return(invisible())
  failed <- which(status$codes != STATUS_OK & status$codes != 5L)
  s <- if (length(failed)) failed[1] else 1L
  code <- if (length(failed)) status$codes[s] else status$code
  step <- status$steps[s] + 1
  # a NaN J-norm is no singular minor: the values went inf or NaN on the way
  if (code == STATUS_BREAKDOWN && identical(status$details[s], DETAIL_NAN_PIVOT))
    code <- STATUS_NOT_FINITE
  where <- if (batch) sprintf(" (slice %d)", s) else ""
  if (code == STATUS_NOT_FINITE && step > n)
    quorvel_stop("quorvel_not_finite",
                 sprintf("%s: the forward substitution overflowed: L^-1 B holds inf or NaN%s",
                         name, where), step = NA_integer_, slice = s, call = call)
  switch(as.character(code),
    "1" = quorvel_stop("quorvel_no_memory",
                       paste0(.engine_message(MSG_NO_MEMORY, name, integer()), where),
                       slice = s, call = call),
    "2" = quorvel_stop("quorvel_zero_leading_minor",
                       paste0(sub("[.]$", "", .engine_message(MSG_ZERO_MINOR, name, integer())),
                              sprintf(" (order %d)", step), where, "."),
                       step = step, slice = s, call = call),
    "3" = quorvel_stop("quorvel_not_finite",
                       paste0(.engine_message(MSG_OVERFLOW, name, as.integer(step)), where),
                       step = step, slice = s, call = call),
    "4" = invalid_argument(ARGUMENT_NAMES[status$arguments[s]],
                           sprintf("%s: the library refused %s", name,
                                   ARGUMENT_NAMES[status$arguments[s]]), call = call),
    quorvel_stop("quorvel_error", sprintf("%s: the library returned status %d", name, code),
                 call = call))
}

# The accuracy warning where n * eps * growth exceeds 1e-8: the backward error of the factor is
# of that order, and the recursion does not pivot.
ACCURACY_WARNING_LEVEL <- 1e-8

warn_growth <- function(growth, n, name, call = sys.call(-1)) {
  bound <- n * .Machine$double.eps * growth
  if (is.nan(growth) || bound <= ACCURACY_WARNING_LEVEL) return(invisible())
  warning(structure(class = c("quorvel_accuracy", "warning", "condition"), list(
    message = sprintf(paste0("%s: the factor may be inaccurate: growth %.3g, so n*eps*growth = ",
                             "%.3g exceeds %g; the recursion does not pivot, and a leading ",
                             "minor of R is close to singular"),
                      name, growth, bound, ACCURACY_WARNING_LEVEL),
    call = call, growth = growth, bound = bound)))
}
