# ldlgs --threads: the same bytes for every count on problems large enough for the engine's
# threads, and the count refused as every typed number is (included from CMakeLists.txt, whose
# cli_case, ex, data, ldlgs and both it uses).
add_executable(generated_problem generated_problem.cpp)
set(gen $<TARGET_FILE:generated_problem>)

# same_bits(name RESULTS files SETUP cmds COMMAND args...): --threads 1, 2 and 0 against each other
function(same_bits name)
  cmake_parse_arguments(B "" "" "RESULTS;SETUP;COMMAND" ${ARGN})
  string(REPLACE ";" "," results "${B_RESULTS}")
  string(REPLACE ";" "," setup "${B_SETUP}")
  add_test(NAME cli.${name}
    COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/work/${name} -DRESULTS=${results}
      -DCOUNTS=1,2,0 -DSETUP=${setup} -P ${CMAKE_CURRENT_SOURCE_DIR}/same_bits.cmake -- ${B_COMMAND})
  set_tests_properties(cli.${name} PROPERTIES TIMEOUT 240)
endfunction()

# n >= 2048, F a shift, p + q <= 8: the calls that the engine spreads over threads
set(n 2048)
same_bits(threads_same_bits_toeplitz RESULTS L.npy d.npy SETUP "${gen} toeplitz ${n} c.mtx"
  COMMAND ${ldlgs} toeplitz ../c.mtx --L L.npy --d d.npy)
same_bits(threads_same_bits_complex_m_steps RESULTS L.npy d.npy SETUP "${gen} complex ${n} c.mtx"
  COMMAND ${ldlgs} toeplitz ../c.mtx 100 --L L.npy --d d.npy)
same_bits(threads_same_bits_block_toeplitz RESULTS L.npy d.npy SETUP "${gen} block 1024 t.mtx"
  COMMAND ${ldlgs} block-toeplitz ../t.mtx --L L.npy --d d.npy)
same_bits(threads_same_bits_solve RESULTS x.npy
  SETUP "${gen} toeplitz ${n} c.mtx" "${gen} rhs ${n} b.mtx"
  COMMAND ${ldlgs} solve --toeplitz ../c.mtx ../b.mtx --x x.npy)
# logdet prints log|det| to 17 digits: the same digits for every count
same_bits(threads_same_bits_logdet SETUP "${gen} complex ${n} c.mtx"
  COMMAND ${ldlgs} logdet --toeplitz ../c.mtx)

# the summary names the count
cli_case(threads_in_summary STATUS 0
  STDOUT_REGEX "\nldl_gs +[0-9.e+-]+ s  \\(the engine's call; --threads 1: the tool's own thread\\)\n"
  COMMAND ${ldlgs} toeplitz ${ex}/toeplitz5.mtx --threads 1)
cli_case(threads_default_in_summary STATUS 0
  STDOUT_REGEX "\nsolve +[0-9.e+-]+ s  \\(quorvel_solve, --method auto, no factor kept; --threads 0: the engine's choice"
  COMMAND ${ldlgs} logdet --toeplitz ${ex}/toeplitz5.mtx)

# the largest count is accepted (the engine takes what it can use of it), as typed numbers are read
cli_case(threads_largest_count STATUS 0 ${both}
  VERIFY ${check} toeplitz ${ex}/toeplitz5.mtx L.mtx d.mtx
  COMMAND ${ldlgs} toeplitz ${ex}/toeplitz5.mtx --threads 4.294967295e9 ${out})

# ---- refused counts: status 2 before any input is read, the earlier results left as they were ---
foreach(row
    "not_a_number|2x|'2x' is not a number"
    "negative|-1|'-1' is not a thread count: a whole number, 0 \\(the engine's choice\\)"
    "fraction|2.5|'2.5' is not a thread count"
    "nan|nan|'nan' is not a thread count"
    "inf|inf|'inf' is not a thread count"
    "beyond_32_bits|4294967296|'4294967296' is not a thread count"
    "beyond_doubles|1e999|'1e999' is beyond the range of doubles")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 value)
  list(GET row 2 message)
  cli_case(threads_${name} STATUS 2 STDERR_REGEX "^ldlgs: --threads: ${message}" ${both}
    COMMAND ${ldlgs} toeplitz ${ex}/toeplitz5.mtx "--threads=${value}" ${out})
endforeach()
# every command that runs the recursion refuses it alike, also with a missing input file
foreach(row
    "factor|factor;${ex}/shift6.mtx;missing.mtx;2;1"
    "block_toeplitz|block-toeplitz;missing.mtx"
    "logdet|logdet;--toeplitz;missing.mtx"
    "solve|solve;--toeplitz;missing.mtx;missing_b.mtx")
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row name)
  cli_case(threads_negative_${name} STATUS 2 STDERR_REGEX "^ldlgs: --threads: '-1' is not a thread count"
    COMMAND ${ldlgs} ${row} --threads -1)
endforeach()

# ---- ldl_gs's order of checks kept: m before the engine, the engine's stop where it was --------
# m out of range with a zero first minor: the checks test m before any step
cli_case(threads_m_refused_before_a_zero_first_minor STATUS 1 ${both}
  STDERR "ldl_gs: Wrong range for input argument #5: Should be in the range [1,3]."
  COMMAND ${ldlgs} toeplitz ${ex}/toeplitz_zero.mtx 4 ${out})
# a message on F, G, P or Q comes before the one on m
cli_case(threads_width_before_m STATUS 1 ${both}
  STDERR "ldl_gs: The width of G and p+q do not match."
  COMMAND ${ldlgs} factor ${ex}/shift6.mtx ${ex}/gen6.mtx 1 1 0 ${out})
# a zero minor past step 0, met by the threaded run: the step from the engine's own state
cli_case(threads_zero_minor_later STATUS 1 ${both}
  STDERR "ldl_gs: Matrix has a zero leading minor.\nldlgs: at step 1 (counted from 0): the leading minor of order 2 is zero"
  COMMAND ${ldlgs} toeplitz ${data}/toeplitz_minor1.mtx ${out} --threads 2)

# the factor's own memory refused (L of 512 MB under a limit of 300 MB): the tool's memory
# message, and nothing written
if(NOT QUORVEL_SANITIZE)
  cli_case(factor_memory_refused STATUS 2 ${both}
    STDERR_REGEX "^ldlgs: not enough memory for the inputs, the factor and its checks together. a smaller M needs less\n$"
    COMMAND sh -c "\"$1\" toeplitz 8000 c.mtx && ulimit -v 300000 && exec \"$0\" toeplitz c.mtx --L L.mtx --d d.mtx"
      ${ldlgs} ${gen})
  set_tests_properties(cli.factor_memory_refused PROPERTIES TIMEOUT 60)
endif()
