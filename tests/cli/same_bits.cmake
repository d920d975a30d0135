# The results of one command are the same bytes for every --threads: runs it once per count in
# a fresh work directory and compares each result file (and standard output, the timing lines
# left out) with those of --threads 1.
#
#   cmake -DWORK=dir -DRESULTS=a,b -DCOUNTS=1,2,0 [-DSETUP=cmd,arg,...] -P same_bits.cmake -- command...
#
# SETUP runs once in the work directory first (it writes the input files).
set(cmd)
set(seen_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(seen_separator)
    list(APPEND cmd "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()
string(REPLACE "," ";" results "${RESULTS}")
string(REPLACE "," ";" counts "${COUNTS}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(DEFINED SETUP)
  string(REPLACE "," ";" setup "${SETUP}")
  foreach(step ${setup})
    string(REPLACE " " ";" step "${step}")
    execute_process(COMMAND ${step} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE s)
    if(NOT s STREQUAL "0")
      message(FATAL_ERROR "setup failed (${s}): ${step}")
    endif()
  endforeach()
endif()

foreach(t ${counts})
  file(MAKE_DIRECTORY "${WORK}/${t}")
  execute_process(COMMAND ${cmd} --threads ${t} WORKING_DIRECTORY "${WORK}/${t}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${cmd} --threads ${t}: status ${status}\n${out}${err}")
  endif()
  # the times, and the thread count the summary names, differ by design
  string(REGEX REPLACE "\n(ldl_gs|forward|solve) [^\n]*" "" out "${out}")
  set(out_${t} "${out}")
endforeach()

list(GET counts 0 first)
foreach(t ${counts})
  if(NOT out_${t} STREQUAL out_${first})
    message(FATAL_ERROR "standard output of --threads ${t} differs from --threads ${first}:\n"
      "${out_${t}}\n--- against\n${out_${first}}")
  endif()
  foreach(f ${results})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/${first}/${f}" "${WORK}/${t}/${f}"
      RESULT_VARIABLE differ)
    if(NOT differ STREQUAL "0")
      message(FATAL_ERROR "${f} of --threads ${t} differs from that of --threads ${first}")
    endif()
  endforeach()
endforeach()
