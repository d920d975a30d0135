# ldlgs logdet and solve: whole runs through the built binary, in the table of cli_case rows
# (included from CMakeLists.txt, whose cli_case, ex, data and ldlgs it uses).
add_executable(check_solution check_solution.cpp)
target_link_libraries(check_solution PRIVATE ldlgs_core)
set(solution $<TARGET_FILE:check_solution>)
set(num "[0-9.e+-]+")

# ---- logdet: sign, log|det| and inertia against numpy.linalg.slogdet of the dense R -------------
cli_case(logdet_real STATUS 0
  STDOUT_REGEX "^n +6\np, q +2, 1\nsign +-1\nlog\\|det\\| +9\\.11360918301[0-9]*\ninertia +3 positive, 3 negative\nsolve +${num} s"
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
# a zero minor at step 0 and one further on are met by the recursion (--method schur), in
# ldl_gs's words; both with the step, as factor reports it
set(zero_minor "ldl_gs: Matrix has a zero leading minor.\nldlgs: at step")
cli_case(logdet_zero_minor_first STATUS 1
  STDERR "${zero_minor} 0 (counted from 0): the leading minor of order 1 is zero"
  COMMAND ${ldlgs} logdet --toeplitz ${ex}/toeplitz_zero.mtx --method schur)
cli_case(logdet_zero_minor_later STATUS 1
  STDERR "${zero_minor} 1 (counted from 0): the leading minor of order 2 is zero"
  COMMAND ${ldlgs} logdet --toeplitz ${data}/toeplitz_minor1.mtx --method schur)
# by default the pivoted path answers where the recursion breaks down on a nonsingular R, and
# says so: log|det| against numpy.linalg.slogdet of the dense R (-2.772588722239781: det -1/16)
set(passed_over "ldlgs: warning: the recursion's answer was not trusted: it broke down at step")
cli_case(logdet_zero_minor_pivoted STATUS 0
  STDOUT_REGEX "\nsign +-1\nlog\\|det\\| +-2\\.77258872223978[0-9]*\ninertia +3 positive, 1 negative\n.*\nmethod +pivoted  "
  STDERR "${passed_over} 1 (counted from 0), a leading minor singular: the answer is the pivoted path's"
  COMMAND ${ldlgs} logdet --toeplitz ${data}/toeplitz_minor1.mtx)
cli_case(logdet_checks STATUS 1 STDERR "ldl_gs: The width of G and p+q do not match."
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
  STDOUT_REGEX "^n +5\nk +2\ninertia +4 positive, 1 negative\nsolve +${num} s  \\(quorvel_solve, --method auto;[^\n]*\nresidual +${num}  \\(max over the columns"
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --check)
cli_case(solve_wrong_rows STATUS 2 STALE x.mtx
  STDERR_REGEX "rhs5.mtx: the right-hand sides expected: an 'array' file of 6 rows"
  COMMAND ${ldlgs} solve ${ex}/shift6.mtx ${ex}/gen6.mtx 2 1 ${data}/rhs5.mtx --x x.mtx)
cli_case(solve_zero_minor STATUS 1 STALE x.mtx
  STDERR "${zero_minor} 1 (counted from 0): the leading minor of order 2 is zero"
  COMMAND ${ldlgs} solve --toeplitz ${data}/toeplitz_minor1.mtx ${data}/rhs4c.mtx --x x.mtx --method schur)
cli_case(solve_zero_minor_pivoted STATUS 0 STALE x.mtx
  STDERR "${passed_over} 1 (counted from 0), a leading minor singular: the answer is the pivoted path's\nldlgs: wrote x to x.mtx (4 x 3, Matrix Market)"
  STDOUT_REGEX "^method +pivoted  "
  VERIFY ${solution} toeplitz ${data}/toeplitz_minor1.mtx ${data}/rhs4c.mtx x.mtx
  COMMAND ${ldlgs} solve --toeplitz ${data}/toeplitz_minor1.mtx ${data}/rhs4c.mtx --x x.mtx)
cli_case(solve_x_is_an_input STATUS 2 STDERR_REGEX "^ldlgs: --x names the input file"
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --x ${data}/rhs5.mtx)
cli_case(solve_no_rhs STATUS 2 STDERR_REGEX "^ldlgs: solve takes F G P Q B, or --toeplitz C B\n"
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx)

# ---- logdet and solve read and check their inputs as factor does ------------------------------
# F must be strictly lower triangular: refused with the file and line, whatever the command
set(lower_only "F must be strictly lower triangular")
set(F6 ${ex}/shift6.mtx)
set(G6 ${ex}/gen6.mtx)
foreach(row
    "logdet_upper_F|upshift.mtx:4: entry \\(1, 2\\) above the diagonal: ${lower_only}|logdet|${data}/upshift.mtx|${G6}|2|1"
    "solve_upper_F|upshift.mtx:4: entry \\(1, 2\\) above the diagonal: ${lower_only}|solve|${data}/upshift.mtx|${G6}|2|1|${data}/rhs6.mtx"
    "logdet_symmetric_F|symmetric_F.mtx:4: entry \\(2, 1\\) of a 'symmetric' file stands for \\(1, 2\\) too|logdet|${data}/symmetric_F.mtx|${G6}|2|1"
    "solve_symmetric_F|symmetric_F.mtx:4: entry \\(2, 1\\) of a 'symmetric' file|solve|${data}/symmetric_F.mtx|${G6}|2|1|${data}/rhs6.mtx"
    "logdet_P_nan|P: 'nan' is not a width: p is the width of the positive part of G|logdet|${F6}|${G6}|nan|1"
    "solve_Q_minus_inf|Q: '-inf' is not a width|solve|${F6}|${G6}|2|-inf|${data}/rhs6.mtx"
    "solve_B_too_many_rows|rhs6.mtx:3: size line: 6 rows, more than 5: B must have the n = 5 rows of R|solve|--toeplitz|${ex}/toeplitz5.mtx|${data}/rhs6.mtx")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name message)
  if(row MATCHES "^solve")
    list(APPEND row --x x.mtx)
  endif()
  cli_case(${name} STATUS 2 STALE x.mtx STDERR_REGEX "^ldlgs: [^\n]*${message}" COMMAND ${ldlgs} ${row})
endforeach()
# G is read before F: a G beyond what the host can hold L for is refused at its size line, and F,
# which may declare no more rows than G has, is never opened
cli_case(solve_G_first STATUS 2 STALE x.mtx
  STDERR_REGEX "^ldlgs: ${data}/huge_header.mtx:3: size line: 1000000000 rows, more than 32768: .*a full factor needs n <= 32768\n$"
  COMMAND ${ldlgs} solve ${data}/missing.mtx ${data}/huge_header.mtx 1 1 ${data}/rhs6.mtx --x x.mtx)

# overflow and NaN are told apart from a zero leading minor, and a factor holding them is refused
set(step3 "ldlgs: overflow or NaN at step 3: L\\(3, 3\\) is -?nan .*from finite inputs; no result written\n$")
cli_case(solve_overflow_factor STATUS 1 STALE x.mtx STDERR_REGEX "^${step3}"
  COMMAND ${ldlgs} solve ${data}/shift4.mtx ${data}/overflow_G.mtx 2 0 ${data}/rhs4.mtx --x x.mtx --check)
cli_case(logdet_overflow_pivot STATUS 1 STDERR_REGEX "^${step3}"
  COMMAND ${ldlgs} logdet ${data}/shift4.mtx ${data}/overflow_G.mtx 2 0)
cli_case(logdet_nan_j_norm_is_not_a_zero_minor STATUS 1
  STDERR_REGEX "^ldl_gs: Wrong value for input argument #2: Finite values expected\\.\n$"
  COMMAND ${ldlgs} logdet ${data}/shift4.mtx ${data}/nan_G.mtx 1 1)
# the scale-free generator: 1e100 times toeplitz5, log|det| larger by 5*log(1e100)
cli_case(logdet_toeplitz_huge STATUS 0
  STDOUT_REGEX "sign +-1\nlog\\|det\\| +1158\\.67030540[0-9]*\ninertia +4 positive, 1 negative\n"
  COMMAND ${ldlgs} logdet --toeplitz ${data}/toeplitz_huge.mtx)
# --check prints the growth of the factor beside the residual
cli_case(solve_check_growth STATUS 0 STALE x.mtx
  STDOUT_REGEX "^residual +${num}  \\(max over the columns[^\n]*\nmethod +schur  \\([^\n]*\\)\ntrust +growth ${num}, bound n\\*eps\\*growth = ${num}; weakest relative pivot ${num} at step [0-9]+; no step singular to working precision\n$"
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --x x.mtx --check)

# --x: a device is written in place, never replaced; .npy and .mat by the extension
cli_case(solve_x_dev_null STATUS 0
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --x /dev/null)
if(Python3_Interpreter_FOUND)
  foreach(row "toeplitz4c|rhs4c|npy" "toeplitz5|rhs5|mat")
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 c)
    list(GET row 1 b)
    list(GET row 2 format)
    cli_case(solve_x_${format} STATUS 0 STALE x.${format}
      VERIFY ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_x_file.py ${ex}/${c}.mtx ${data}/${b}.mtx x.${format}
      COMMAND ${ldlgs} solve --toeplitz ${ex}/${c}.mtx ${data}/${b}.mtx --x x.${format})
  endforeach()
endif()
cli_case(solve_help STATUS 0 STDOUT_REGEX "Usage: .*solve.*--x.*--check.*Exit status:\n  0  success"
  COMMAND ${ldlgs} solve --help)

# ---- --method: the path quorvel_solve takes, named in the trust ------------------------------
foreach(m auto schur pivoted superfast)
  set(path ${m})
  if(m STREQUAL "auto")
    set(path schur)
  endif()
  cli_case(solve_method_${m} STATUS 0 STALE x.mtx
    STDOUT_REGEX "^method +${path}  \\([^\n]*\\)\ntrust +growth "
    VERIFY ${solution} toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx x.mtx
    COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --x x.mtx --method ${m})
  cli_case(logdet_method_${m} STATUS 0
    STDOUT_REGEX "\nsign +-1\nlog\\|det\\| +7\\.3777589082278[0-9]*\ninertia +4 positive, 1 negative\n.*\nmethod +${path}  "
    COMMAND ${ldlgs} logdet --toeplitz ${ex}/toeplitz5.mtx --method ${m})
endforeach()
# a nilpotent F that is no shift: the recursion answers; the shift's paths refuse it
cli_case(solve_not_a_shift STATUS 0 STALE x.mtx
  VERIFY ${solution} factor ${data}/half_shift4.mtx ${data}/gen4.mtx 1 1 ${data}/rhs4.mtx x.mtx
  COMMAND ${ldlgs} solve ${data}/half_shift4.mtx ${data}/gen4.mtx 1 1 ${data}/rhs4.mtx --x x.mtx)
foreach(row
    "pivoted_not_a_shift|--method pivoted: that path takes F a down-shift alone|solve;${data}/half_shift4.mtx;${data}/gen4.mtx;1;1;${data}/rhs4.mtx;--method;pivoted"
    "superfast_not_toeplitz|--method superfast: that path takes a Toeplitz matrix alone|solve;${ex}/shift6.mtx;${ex}/gen6.mtx;2;1;${data}/rhs6.mtx;--method;superfast"
    "unknown|--method: 'fast' is not a path: auto, schur, pivoted or superfast|logdet;--toeplitz;${ex}/toeplitz5.mtx;--method;fast"
    "check_pivoted|--check holds the recursion's factor against R: it takes --method auto or schur|logdet;--toeplitz;${ex}/toeplitz5.mtx;--check;--method;pivoted")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name message)
  if(row MATCHES "^solve")
    list(APPEND row --x x.mtx)
  endif()
  cli_case(method_${name} STATUS 2 STALE x.mtx STDERR_REGEX "^ldlgs: ${message}" COMMAND ${ldlgs} ${row})
endforeach()
