# ldlgs logdet and solve: whole runs through the built binary, in the table of cli_case rows
# (included from CMakeLists.txt, whose cli_case, ex, data and ldlgs it uses).
add_executable(check_solution check_solution.cpp)
target_link_libraries(check_solution PRIVATE ldlgs_core)
set(solution $<TARGET_FILE:check_solution>)
set(num "[0-9.e+-]+")

# ---- logdet: sign, log|det| and inertia against numpy.linalg.slogdet of the dense R -------------
cli_case(logdet_real STATUS 0
  STDOUT_REGEX "^n +6\np, q +2, 1\nsign +-1\nlog\\|det\\| +9\\.11360918301[0-9]*\ninertia +3 positive, 3 negative\nforward +${num} s"
  COMMAND ${ldlgs} logdet ${ex}/shift6.mtx ${ex}/gen6.mtx 2 1)
cli_case(logdet_complex STATUS 0
  STDOUT_REGEX "sign +1\nlog\\|det\\| +2\\.72292919224[0-9]*\ninertia +2 positive, 2 negative\n"
  COMMAND ${ldlgs} logdet ${ex}/shift4c.mtx ${ex}/gen4c.mtx 1 1)
cli_case(logdet_toeplitz_real STATUS 0
  STDOUT_REGEX "sign +-1\nlog\\|det\\| +7\\.37775890822[0-9]*\ninertia +4 positive, 1 negative\n"
  COMMAND ${ldlgs} logdet --toeplitz ${ex}/toeplitz5.mtx)
cli_case(logdet_toeplitz_complex STATUS 0
  STDOUT_REGEX "sign +-1\nlog\\|det\\| +3\\.69355600199[0-9]*\ninertia +3 positive, 1 negative\n"
  COMMAND ${ldlgs} logdet --toeplitz ${ex}/toeplitz4c.mtx)
# a zero minor at step 0 is the plug-in's; one further on is met by the one pass, in the same words
cli_case(logdet_zero_minor_first STATUS 1 STDERR "ldl_gs: Matrix has a zero leading minor."
  COMMAND ${ldlgs} logdet --toeplitz ${ex}/toeplitz_zero.mtx)
cli_case(logdet_zero_minor_later STATUS 1 STDERR "ldl_gs: Matrix has a zero leading minor."
  COMMAND ${ldlgs} logdet --toeplitz ${data}/toeplitz_minor1.mtx)
cli_case(logdet_plugin_check STATUS 1 STDERR "ldl_gs: The width of G and p+q do not match."
  COMMAND ${ldlgs} logdet ${ex}/shift6.mtx ${ex}/gen6.mtx 1 1)
cli_case(logdet_too_few STATUS 2 STDERR_REGEX "^ldlgs: logdet takes F G P Q, or --toeplitz C\n"
  COMMAND ${ldlgs} logdet ${ex}/shift6.mtx ${ex}/gen6.mtx 2)
cli_case(logdet_toeplitz_and_more STATUS 2 STDERR_REGEX "^ldlgs: logdet takes F G P Q, or --toeplitz C\n"
  COMMAND ${ldlgs} logdet --toeplitz ${ex}/toeplitz5.mtx ${ex}/gen6.mtx)
cli_case(logdet_bad_number STATUS 2 STDERR_REGEX "^ldlgs: P: '2x' is not a number\n"
  COMMAND ${ldlgs} logdet ${ex}/shift6.mtx ${ex}/gen6.mtx 2x 1)
cli_case(logdet_unreadable STATUS 2 STDERR_REGEX "not_a_number.mtx:6: '3x' is not a number"
  COMMAND ${ldlgs} logdet ${ex}/shift6.mtx ${data}/not_a_number.mtx 2 1)

# ---- solve: x held against the dense R, written whole or not at all ----------------------------
cli_case(solve_toeplitz_real STATUS 0 STALE x.mtx
  VERIFY ${solution} toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx x.mtx
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --x x.mtx)
cli_case(solve_toeplitz_complex STATUS 0 STALE x.mtx
  VERIFY ${solution} toeplitz ${ex}/toeplitz4c.mtx ${data}/rhs4c.mtx x.mtx
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz4c.mtx ${data}/rhs4c.mtx --x x.mtx)
cli_case(solve_general_indefinite STATUS 0 STALE x.mtx
  VERIFY ${solution} factor ${ex}/shift6.mtx ${ex}/gen6.mtx 2 1 ${data}/rhs6.mtx x.mtx
  COMMAND ${ldlgs} solve ${ex}/shift6.mtx ${ex}/gen6.mtx 2 1 ${data}/rhs6.mtx --x x.mtx)
cli_case(solve_general_complex STATUS 0 STALE x.mtx
  VERIFY ${solution} factor ${ex}/shift4c.mtx ${ex}/gen4c.mtx 1 1 ${data}/rhs4c.mtx x.mtx
  COMMAND ${ldlgs} solve ${ex}/shift4c.mtx ${ex}/gen4c.mtx 1 1 ${data}/rhs4c.mtx --x x.mtx)
cli_case(solve_summary_and_check STATUS 0
  STDOUT_REGEX "^n +5\nk +2\ninertia +4 positive, 1 negative\nldl_gs +${num} s.*\nsolve +${num} s.*\nresidual +${num}  \\(max over the columns"
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --check)
cli_case(solve_wrong_rows STATUS 2 STALE x.mtx
  STDERR_REGEX "rhs5.mtx: the right-hand sides expected: an 'array' file of 6 rows"
  COMMAND ${ldlgs} solve ${ex}/shift6.mtx ${ex}/gen6.mtx 2 1 ${data}/rhs5.mtx --x x.mtx)
cli_case(solve_zero_minor STATUS 1 STALE x.mtx STDERR "ldl_gs: Matrix has a zero leading minor."
  COMMAND ${ldlgs} solve --toeplitz ${data}/toeplitz_minor1.mtx ${data}/rhs4c.mtx --x x.mtx)
cli_case(solve_x_is_an_input STATUS 2 STDERR_REGEX "^ldlgs: --x names the input file"
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --x ${data}/rhs5.mtx)
cli_case(solve_no_rhs STATUS 2 STDERR_REGEX "^ldlgs: solve takes F G P Q B, or --toeplitz C B\n"
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx)
