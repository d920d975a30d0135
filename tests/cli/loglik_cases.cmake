# ldlgs loglik: the log-likelihood of each column against NumPy's dense figures, the covariance's
# own refusals, and the gradient file (included from CMakeLists.txt, whose cli_case, ex, data
# and ldlgs it uses).
set(num "[0-9.e+-]+")

# -1/2 (y^T R^-1 y + log det R + n log 2 pi) by numpy.linalg.solve and slogdet of the dense R:
# -12.59357039509595 and -8.19100629253185; complex, -(y^H R^-1 y + log det R + n log pi)
foreach(row
    "real|${data}/toeplitz_definite.mtx|${data}/rhs5.mtx|n +5\nk +2\nloglik +-12\\.5935703950959[0-9]*\nloglik +-8\\.1910062925318[0-9]*\n"
    "complex|${data}/toeplitz_definite4c.mtx|${data}/rhs4c.mtx|n +4\nk +3\nloglik +-12\\.28693997176671[0-9]*\nloglik +-14\\.46789645604073[0-9]*\nloglik +-11\\.36681933411053[0-9]*\n")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 C)
  list(GET row 2 Y)
  list(GET row 3 expected)
  cli_case(loglik_${name} STATUS 0
    STDOUT_REGEX "^${expected}solve +${num} s  \\(quorvel_solve, --method auto;[^\n]*\nmethod +schur  [^\n]*\ntrust +growth 1, "
    COMMAND ${ldlgs} loglik ${C} ${Y})
endforeach()
# an indefinite covariance has no Gaussian likelihood; Y must have the n rows of R and be finite
cli_case(loglik_indefinite STATUS 1
  STDERR "ldlgs: R is not positive definite (4 positive, 1 negative eigenvalues): no Gaussian log-likelihood"
  COMMAND ${ldlgs} loglik ${ex}/toeplitz5.mtx ${data}/rhs5.mtx)
cli_case(loglik_Y_rows STATUS 2 STDERR_REGEX "^ldlgs: [^\n]*rhs6.mtx:3: size line: 6 rows, more than 5"
  COMMAND ${ldlgs} loglik ${data}/toeplitz_definite.mtx ${data}/rhs6.mtx)
cli_case(loglik_Y_nan STATUS 2 STDERR_REGEX "B\\(3, 1\\) is NaN: the right-hand sides must be finite"
  COMMAND ${ldlgs} loglik ${data}/toeplitz_definite.mtx ${data}/rhs5_nan.mtx)
cli_case(loglik_help STATUS 0 STDOUT_REGEX "Usage: [^\n]*loglik \\[OPTIONS\\] C Y.*Exit status:\n  0  success"
  COMMAND ${ldlgs} loglik --help)
