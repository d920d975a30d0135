# ldlgs loglik: the log-likelihood of each column against NumPy's dense figures, the covariance's
# own refusals, and the gradient file (included from CMakeLists.txt, whose cli_case, ex, data
# and ldlgs it uses).
set(num "[0-9.e+-]+")

# -1/2 (y^T R^-1 y + log det R + n log 2 pi) by numpy.linalg.solve and slogdet of the dense R:
# -12.59357039509595 and -8.19100629253185; complex, -(y^H R^-1 y + log det R + n log pi);
# 13 digits, which any of the engine's routes gives
foreach(row
    "real|${data}/toeplitz_definite.mtx|${data}/rhs5.mtx|n +5\nk +2\nloglik +-12\\.593570395095[0-9]*\nloglik +-8\\.191006292531[0-9]*\n"
    "complex|${data}/toeplitz_definite4c.mtx|${data}/rhs4c.mtx|n +4\nk +3\nloglik +-12\\.286939971766[0-9]*\nloglik +-14\\.467896456040[0-9]*\nloglik +-11\\.366819334110[0-9]*\n")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 C)
  list(GET row 2 Y)
  list(GET row 3 expected)
  cli_case(loglik_${name} STATUS 0
    STDOUT_REGEX "^${expected}loglik +${num} s  \\(quorvel_toeplitz_loglik;[^\n]*\nmethod +(schur|auto)  [^\n]*\ntrust +growth 1, "
    COMMAND ${ldlgs} loglik ${C} ${Y})
endforeach()
# an indefinite covariance has no Gaussian likelihood; Y must have the n rows of R and be finite
cli_case(loglik_indefinite STATUS 1 STALE grad.npy
  STDERR "ldlgs: R is not positive definite: step 3 (counted from 0) of the recursion met a J-norm that is negative: no Gaussian log-likelihood"
  COMMAND ${ldlgs} loglik ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --grad grad.npy)
cli_case(loglik_Y_rows STATUS 2 STDERR_REGEX "^ldlgs: [^\n]*rhs6.mtx:3: size line: 6 rows, more than 5"
  COMMAND ${ldlgs} loglik ${data}/toeplitz_definite.mtx ${data}/rhs6.mtx)
cli_case(loglik_Y_nan STATUS 2 STDERR_REGEX "B\\(3, 1\\) is NaN: the right-hand sides must be finite"
  COMMAND ${ldlgs} loglik ${data}/toeplitz_definite.mtx ${data}/rhs5_nan.mtx)
cli_case(loglik_help STATUS 0 STDOUT_REGEX "Usage: [^\n]*loglik \\[OPTIONS\\] C Y.*Exit status:\n  0  success"
  COMMAND ${ldlgs} loglik --help)

# --grad: dl/dc against central differences of the dense log-likelihood, in each format, real
# and complex; a stale file at the path is replaced, and a refused path leaves it as it was
if(Python3_Interpreter_FOUND)
  foreach(row "real|toeplitz_definite|rhs5|npy" "real|toeplitz_definite|rhs5|mtx"
              "complex|toeplitz_definite4c|rhs4c|mat" "complex|toeplitz_definite4c|rhs4c|npy")
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 kind)
    list(GET row 1 C)
    list(GET row 2 Y)
    list(GET row 3 format)
    cli_case(loglik_grad_${kind}_${format} STATUS 0 STALE grad.${format}
      STDERR_REGEX "^ldlgs: wrote grad to grad.${format} \\([45] x 1, "
      VERIFY ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_grad.py ${data}/${C}.mtx ${data}/${Y}.mtx grad.${format}
      COMMAND ${ldlgs} loglik ${data}/${C}.mtx ${data}/${Y}.mtx --grad grad.${format})
  endforeach()
endif()
cli_case(loglik_grad_is_an_input STATUS 2 STALE grad.mtx STDERR_REGEX "^ldlgs: --grad names the input file"
  COMMAND ${ldlgs} loglik ${data}/toeplitz_definite.mtx ${data}/rhs5.mtx --grad ${data}/rhs5.mtx)
cli_case(loglik_grad_to_standard_output STATUS 0
  STDOUT_REGEX "^%%MatrixMarket matrix array real general\n5 1\n${num}\n"
  COMMAND ${ldlgs} loglik ${data}/toeplitz_definite.mtx ${data}/rhs5.mtx --grad -)
