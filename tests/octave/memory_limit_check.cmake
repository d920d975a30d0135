# Runs no_memory_test.m twice: once to measure the address space its inputs leave in use, then
# under ulimit -v at that plus HEADROOM_KB, where ldl_gs cannot have its own buffers.  Run with
# cmake -P: OCTAVE (the command line, a list), SCRIPT, HEADROOM_KB.
# one thread for Octave's BLAS in both runs: its threads' stacks would count against the limit
set(ENV{OPENBLAS_NUM_THREADS} 1)
set(ENV{OMP_NUM_THREADS} 1)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QUORVEL_MEASURE=1 ${OCTAVE} ${SCRIPT}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT out MATCHES "address space ([0-9]+) kB")
  message(FATAL_ERROR "measuring the address space failed (${rc}):\n${out}\n${err}")
endif()
math(EXPR limit_kb "${CMAKE_MATCH_1} + ${HEADROOM_KB}")
list(JOIN OCTAVE "\" \"" quoted)
execute_process(COMMAND sh -c "ulimit -v ${limit_kb} && exec \"${quoted}\" \"${SCRIPT}\""
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
message("limit ${limit_kb} kB\n${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "all checks passed")
  message(FATAL_ERROR "under ulimit -v ${limit_kb} (${rc}):\n${out}\n${err}")
endif()
