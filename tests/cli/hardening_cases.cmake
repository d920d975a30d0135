# ldlgs on hostile settings: results beside a limit, residuals near overflow, input values that
# are not finite, standard output as a result, .npy inputs, help that fits its command (included
# from CMakeLists.txt, whose cli_case, ex, data, ldlgs, both and out it uses).
set(num "[0-9.e+-]+")

# ---- every result's limits before the work -----------------------------------------------------
# L of 32768 x 16385 is more than a MAT-file holds: refused before the factor (8 GiB, which the
# address-space limit would refuse with a memory message instead)
if(NOT QUORVEL_SANITIZE)
  cli_case(mat_limit_before_the_work STATUS 2 STALE L.mat
    STDERR_REGEX "^ldlgs: L.mat: 32768 x 16385 is more than a MAT-file holds \\(2\\^29 entries\\)"
    COMMAND sh -c "\"$1\" toeplitz 32768 c.mtx && ulimit -v 2000000 && exec \"$0\" toeplitz c.mtx 16385 --L L.mat"
      ${ldlgs} $<TARGET_FILE:generated_problem>)
  set_tests_properties(cli.mat_limit_before_the_work PROPERTIES TIMEOUT 60)
endif()
# a file-size limit below what L takes: refused before the work, or, where only the write meets
# it, reported as "file too large" with nothing left behind (SIGXFSZ does not end the tool)
find_program(PRLIMIT prlimit)
if(PRLIMIT)
  foreach(row
      "before_the_work|512|file too large: 25 x 25 takes at least 5000 bytes, above the file-size limit \\(ulimit -f\\) of 512 bytes"
      "in_the_write|5120|file too large: the file-size limit \\(ulimit -f\\) is below what the result takes. nothing at the result paths changed")
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 name)
    list(GET row 1 bytes)
    list(GET row 2 message)
    cli_case(file_size_limit_${name} STATUS 2 STALE L.npy STDERR_REGEX "^ldlgs: L.npy: ${message}\n$"
      COMMAND sh -c "\"$1\" toeplitz 25 c.mtx && exec \"$2\" --fsize=$3 \"$0\" toeplitz c.mtx --L L.npy"
        ${ldlgs} $<TARGET_FILE:generated_problem> ${PRLIMIT} ${bytes})
  endforeach()
endif()

# ---- residuals that overflow or are NaN are never printed as a small figure --------------------
# 1e160 times toeplitz5: the squares of R*x overflow (the residual was printed as 0)
cli_case(residual_squares_overflow STATUS 0
  STDOUT_REGEX "\nresidual +(0\\.[0-9]*[1-9][0-9]*|[1-9][0-9.]*)(e[-+][0-9]+)?  \\(estimate"
  COMMAND ${ldlgs} toeplitz ${data}/toeplitz_1e160.mtx --check)
cli_case(solve_residual_squares_overflow STATUS 0
  STDOUT_REGEX "\nresidual +(0\\.[0-9]*[1-9][0-9]*|[1-9][0-9.]*)(e[-+][0-9]+)?  \\(max over the columns"
  COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5_1e160.mtx --check)
# c near 1e160 and B near 1e308: the plain triangular solves overflow (x was NaN, written with
# status 0), so they run again on B and L scaled by powers of two; x is checked against the dense
# R, and the residual, computed scaled, is a figure near rounding, never 0 or "not computed"
cli_case(solve_near_the_largest_double STATUS 0 STALE x.mtx
  STDOUT_REGEX "^residual +[0-9]\\.[0-9]+  \\(max over the columns"
  VERIFY $<TARGET_FILE:check_solution> toeplitz ${data}/toeplitz_1e160.mtx ${data}/rhs5_1e308.mtx x.mtx
  COMMAND ${ldlgs} solve --toeplitz ${data}/toeplitz_1e160.mtx ${data}/rhs5_1e308.mtx --x x.mtx --check)
# entries near the largest double: R*x of the probes is inf, the residual NaN: not computed, and
# above any --check-limit
cli_case(residual_not_finite STATUS 3
  STDOUT_REGEX "\nresidual +not computed: R\\*x or L\\*diag\\(d\\)\\*L\\^H\\*x of the probes holds inf or NaN"
  COMMAND ${ldlgs} toeplitz ${data}/toeplitz_1e308.mtx --check-limit 30)

cli_case(logdet_check_residual_nan STATUS 4
  STDOUT_REGEX "\nresidual +nan  \\(the probes' products hold inf or NaN\\)\n"
  STDERR "ldlgs: the residual is NaN: the sign, log|det| and inertia above are not vouched for"
  COMMAND ${ldlgs} logdet --toeplitz ${data}/toeplitz_1e308.mtx --check)

# ---- inputs that are not finite -----------------------------------------------------------------
foreach(row "nan|B\\(3, 1\\) is NaN" "inf|B\\(2, 2\\) is inf")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 kind)
  list(GET row 1 message)
  cli_case(solve_B_${kind} STATUS 2 STALE x.mtx
    STDERR_REGEX "^ldlgs: ${data}/rhs5_${kind}.mtx: ${message}: the right-hand sides must be finite\n"
    COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5_${kind}.mtx --x x.mtx)
endforeach()

# ---- logdet --check: the figures of the factor, and status 4 where the growth does not vouch ---
cli_case(logdet_check_untrusted STATUS 4
  STDOUT_REGEX "^n +4\np, q +1, 1\nsign +-1\nlog\\|det\\| +${num}\ninertia +3 positive, 1 negative\nldl_gs .*\nresidual .*\ngrowth +${num} .*above 1e-8"
  STDERR "ldlgs: warning: the bound n*eps*growth = 0.22 is above 1e-8 (schur path): the sign, log|det| and inertia above cannot be trusted"
  COMMAND ${ldlgs} logdet --toeplitz ${data}/near_singular_minor.mtx --check)
# the one pass prints the engine's trust and ends with status 4 where it does not vouch, --check
# or not: a leading minor of order 2 singular to working precision (c1 = 1 - 8 eps), and one
# whose second pivot is 2e-15 (c1 = 1 - 1e-15), where solve writes no x
set(untrusted_line "\ntrust +growth ${num}, bound n\\*eps\\*growth = ${num} \\(above 1e-8\\); weakest relative pivot ${num} at step [0-9]+; no step singular to working precision\n")
cli_case(logdet_one_pass_untrusted STATUS 4
  STDOUT_REGEX "\nlog\\|det\\| +${num}\n.*\nmethod +schur  .*${untrusted_line}$"
  STDERR_REGEX "^ldlgs: warning: the bound n\\*eps\\*growth = ${num} is above 1e-8 \\(schur path\\): the sign, log\\|det\\| and inertia above cannot be trusted\n$"
  COMMAND ${ldlgs} logdet --toeplitz ${data}/toeplitz_singular6.mtx --method schur)
foreach(row "summary|" "check|--check" "x_file|--x;x.mtx")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name)
  cli_case(solve_untrusted_${name} STATUS 4 STALE x.mtx
    STDERR_REGEX "^ldlgs: warning: the bound n\\*eps\\*growth = ${num} is above 1e-8 \\(schur path\\): x[ (not written)]* cannot be trusted\n$"
    STDOUT_REGEX "${untrusted_line}$"
    COMMAND ${ldlgs} solve --toeplitz ${data}/toeplitz_near_one4.mtx ${data}/rhs4_ones.mtx --method schur ${row})
endforeach()
# an indefinite R near singular whose growth is 1: the weak pivot alone (n*eps/pivot above
# 1e-8) ends the command with status 4
cli_case(logdet_weak_pivot STATUS 4
  STDOUT_REGEX "\ntrust +growth 1, bound n\\*eps\\*growth = ${num}; weakest relative pivot ${num} at step 1 \\(n\\*eps/pivot above 1e-8\\); no step singular to working precision\n$"
  STDERR_REGEX "^ldlgs: warning: the pivot of step 1 is ${num} of the largest before it, so its relative error may reach n\\*eps/${num} = ${num}, above 1e-8 \\(schur path\\): R is close to singular, and the sign, log\\|det\\| and inertia above cannot be trusted\n$"
  COMMAND ${ldlgs} logdet --toeplitz ${data}/toeplitz_weak2.mtx --method schur)
# the same two by default: the pivoted path answers, right where the recursion was wrong (the
# recursion gives sign +1 and 4 positive steps for c6), and says that it did; c6 against
# mpmath's determinant at 50 digits (log|det| 0.83856703950856936, to 12 digits), x against the
# dense R
set(passed_over_figures "^ldlgs: warning: the recursion's answer was not trusted \\(growth ${num}, bound ${num}, weakest relative pivot ${num} at step [0-9]+\\): the answer is the pivoted path's\n")
cli_case(logdet_singular6_pivoted STATUS 0
  STDOUT_REGEX "\nsign +-1\nlog\\|det\\| +0\\.838567039508[0-9]*\ninertia +3 positive, 3 negative\n.*\nmethod +pivoted  "
  STDERR_REGEX "${passed_over_figures}$"
  COMMAND ${ldlgs} logdet --toeplitz ${data}/toeplitz_singular6.mtx)
cli_case(solve_near_one4_pivoted STATUS 0 STALE x.mtx
  STDERR_REGEX "${passed_over_figures}ldlgs: wrote x to x.mtx"
  VERIFY $<TARGET_FILE:check_solution> toeplitz ${data}/toeplitz_near_one4.mtx ${data}/rhs4_ones.mtx x.mtx
  COMMAND ${ldlgs} solve --toeplitz ${data}/toeplitz_near_one4.mtx ${data}/rhs4_ones.mtx --x x.mtx)
# a definite R singular to working precision: growth 1, and the singular step alone ends the
# command with status 4
foreach(row "logdet|the sign, log\\|det\\| and inertia above|logdet;--toeplitz;${data}/toeplitz_singular2.mtx"
            "solve|x \\(not written\\)|solve;--toeplitz;${data}/toeplitz_singular2.mtx;${data}/rhs2.mtx;--x;x.mtx")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name what)
  cli_case(${name}_singular_step STATUS 4 STALE x.mtx
    STDOUT_REGEX "\ntrust +growth 1, bound n\\*eps\\*growth = ${num}; weakest relative pivot ${num} at step 1; R singular to working precision at step 1\n$"
    STDERR_REGEX "^ldlgs: warning: R is singular to working precision at step 1 \\(schur path\\): ${what} cannot be trusted\n$"
    COMMAND ${ldlgs} ${row} --method schur)
endforeach()
# by default (auto) the same two never end silently with status 0: status 4, or a warning that
# the recursion's answer was passed over for another path's
foreach(row "logdet_singular6|logdet;--toeplitz;${data}/toeplitz_singular6.mtx"
            "solve_near_one4|solve;--toeplitz;${data}/toeplitz_near_one4.mtx;${data}/rhs4_ones.mtx")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name)
  cli_case(auto_not_silent_${name} STATUS 0
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/not_silent.sh
      ${ldlgs} ${row})
endforeach()
# a trusted factor: the same digits as the one pass, the residual and the growth beside them
cli_case(logdet_check_trusted STATUS 0
  STDOUT_REGEX "sign +-1\nlog\\|det\\| +7\\.3777589082278707\ninertia +4 positive, 1 negative\nldl_gs .*\nresidual +${num}  .*\ngrowth +${num}  \\(gamma"
  COMMAND ${ldlgs} logdet --toeplitz ${ex}/toeplitz5.mtx --check)
cli_case(logdet_one_pass_digits STATUS 0 STDOUT_REGEX "\nlog\\|det\\| +7\\.3777589082278707\n"
  COMMAND ${ldlgs} logdet --toeplitz ${ex}/toeplitz5.mtx)

# ---- standard output and pipes as results: written in place ----------------------------------
foreach(row "dash|-" "dev_stdout|/dev/stdout")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 path)
  cli_case(solve_x_to_${name} STATUS 0
    STDOUT_REGEX "^%%MatrixMarket matrix array real general\n5 2\n${num}\n"
    STDERR_REGEX "^ldlgs: wrote x to [^\n]* \\(5 x 2, Matrix Market\\)\n$"
    COMMAND ${ldlgs} solve --toeplitz ${ex}/toeplitz5.mtx ${data}/rhs5.mtx --x ${path})
endforeach()
cli_case(two_results_to_standard_output STATUS 2 STDERR_REGEX "^ldlgs: --L and --d name the same file\n"
  COMMAND ${ldlgs} toeplitz ${ex}/toeplitz5.mtx --L - --d /dev/stdout)
# what a run wrote, named on standard error
cli_case(written_results_said STATUS 0 ${both}
  STDERR "ldlgs: wrote L to L.mtx (6 x 6, Matrix Market), d to d.mtx (6 x 1, Matrix Market)"
  COMMAND ${ldlgs} factor ${ex}/shift6.mtx ${ex}/gen6.mtx 2 1 ${out})

# ---- .npy inputs: the same figures as the Matrix Market files they hold -------------------------
if(Python3_Interpreter_FOUND)
  set(to_npy ${CMAKE_CURRENT_SOURCE_DIR}/to_npy.py)
  foreach(row
      "toeplitz_real|C|log\\|det\\| +7\\.3777589082278707|logdet --toeplitz C.npy|${ex}/toeplitz5.mtx C.npy"
      "toeplitz_complex|C|log\\|det\\| +3\\.6935560019978402|logdet --toeplitz C.npy|${ex}/toeplitz4c.mtx C.npy"
      "general_C_order|FG|log\\|det\\| +9\\.1136091830164165|logdet F.npy G.npy 2 1|${ex}/shift6.mtx F.npy ${ex}/gen6.mtx G.npy"
      "general_fortran_order|FG|log\\|det\\| +9\\.1136091830164165|logdet F.npy G.npy 2 1|${ex}/shift6.mtx F.npy ${ex}/gen6.mtx G.npy --fortran")
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 name)
    list(GET row 2 expected)
    list(GET row 3 command)
    list(GET row 4 files)
    cli_case(npy_input_${name} STATUS 0 STDOUT_REGEX "\n${expected}\n"
      COMMAND sh -c "\"$1\" \"$2\" ${files} && exec \"$0\" ${command}" ${ldlgs} ${Python3_EXECUTABLE} ${to_npy})
  endforeach()
  cli_case(npy_input_F_not_lower STATUS 2
    STDERR_REGEX "^ldlgs: G.npy: entry \\(1, 1\\) on the diagonal: F must be strictly lower triangular"
    COMMAND sh -c "\"$1\" \"$2\" ${ex}/gen6.mtx G.npy && exec \"$0\" logdet G.npy G.npy 2 1"
      ${ldlgs} ${Python3_EXECUTABLE} ${to_npy})
endif()
cli_case(npy_input_truncated STATUS 2
  STDERR_REGEX "^ldlgs: ${data}/truncated.npy: the file ends before the 5 x 1 values its header declares\n"
  COMMAND ${ldlgs} logdet --toeplitz ${data}/truncated.npy)

# ---- help and mistyped commands ----------------------------------------------------------------
cli_case(unknown_command_near STATUS 2
  STDERR_REGEX "^ldlgs: unknown command 'facto'. did you mean 'factor'\\?\nRun with --help for more information.\n$"
  COMMAND ${ldlgs} facto ${ex}/shift6.mtx ${ex}/gen6.mtx 2 1)
cli_case(unknown_command_far STATUS 2
  STDERR_REGEX "^ldlgs: unknown command 'xyzzy'. the commands are demo, factor, toeplitz, block-toeplitz, logdet, solve, loglik\n"
  COMMAND ${ldlgs} xyzzy)
# each command's help names its own arguments and lists only the statuses it returns: after the
# usage line, the statuses as "0", "1 (three lines)", "2 (three lines)", then the command's own
set(one "  1  [^\n]*\n[^\n]*\n[^\n]*\n")
set(two "  2  [^\n]*\n[^\n]*\n[^\n]*\n")
foreach(row
    "logdet|logdet \\[OPTIONS\\] \\[F\\] \\[G\\] \\[P\\] \\[Q\\]\n|${one}${two}  4  untrusted[^\n]*\n[^\n]*\n[^\n]*\n  128\\+s"
    "solve|solve \\[OPTIONS\\] \\[F\\] \\[G\\] \\[P\\] \\[Q\\] \\[B\\]\n|${one}${two}  3  --check: the residual is NaN[^\n]*\n[^\n]*\n  4  untrusted[^\n]*\n[^\n]*\n[^\n]*\n  128\\+s"
    "demo|demo \\[OPTIONS\\]\n|  1  ldl_gs raised an error, or the demo's residual is not below 30\n${two}  128\\+s"
    "factor|factor \\[OPTIONS\\] F G P Q \\[M\\]\n|${one}${two}  3  --check-limit[^\n]*\n[^\n]*\n  128\\+s")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 command)
  list(GET row 1 usage)
  list(GET row 2 statuses)
  cli_case(${command}_help_names_and_statuses STATUS 0
    STDOUT_REGEX "Usage: [^\n]*${usage}.*Exit status:\n  0  success\n${statuses}"
    COMMAND ${ldlgs} ${command} --help)
endforeach()

# ---- the demo's dense comparison under an address-space limit: fewer BLAS threads, not a hang ---
if(NOT QUORVEL_SANITIZE)
  cli_case(demo_dense_threads_in_little_memory STATUS 0
    STDOUT_REGEX "\ndsytrf +${num} s  \\(dense LDL\\^T of the same matrix, OpenBLAS, [1-6] threads?\\)\n +of 7 threads asked"
    COMMAND sh -c "ulimit -v 1000000 && exec \"$0\" demo --n 200 --dense-threads 7" ${ldlgs})
  set_tests_properties(cli.demo_dense_threads_in_little_memory PROPERTIES TIMEOUT 60)
endif()

# ---- block Toeplitz at the ends of the range: the generator is made at the scale of T ----------
# T_0 entries of 1e-170 and 1e160 (an unscaled decomposition squares them out of range, and the
# tool factored another matrix): the same inertia as at scale 1 and a residual to rounding
foreach(scale tiny huge)
  cli_case(block_toeplitz_scale_${scale} STATUS 0
    STDOUT_REGEX "\ninertia +3 positive, 3 negative\n.*\nresidual +[0-9]\\.[0-9]+  \\(estimate"
    COMMAND ${ldlgs} block-toeplitz ${data}/block_${scale}.mtx --check)
endforeach()
