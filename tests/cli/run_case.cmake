# One row of the ldlgs table: runs a command in a fresh work directory and holds its exit status,
# standard error and standard output against the row.
#
#   cmake -DWORK=dir -DSTATUS=n [-DSTDERR=text | -DSTDERR_REGEX=re] [-DSTDOUT_REGEX=re]
#         [-DSTALE=a,b] [-DVERIFY=cmd,arg,...] -P run_case.cmake -- command arg ...
#
# STDERR is the whole of standard error but its final newline.  STALE names result files that are
# created before the run, as an earlier run's results: a failing run must leave them as they were,
# one that writes its results (status 0, or 3: a residual above --check-limit) must have replaced
# them.  VERIFY runs in the work directory after a success and
# must exit 0.  No temporary file may be left in the work directory.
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

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
string(REPLACE "," ";" stale "${STALE}")
foreach(f ${stale})
  file(WRITE "${WORK}/${f}" "stale result of an earlier run\n")
endforeach()

execute_process(COMMAND ${cmd} WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

set(problems "")
if(NOT "${status}" STREQUAL "${STATUS}")
  string(APPEND problems "exit status ${status}, expected ${STATUS}\n")
endif()
if(DEFINED STDERR AND NOT "${err}" STREQUAL "${STDERR}\n")
  string(APPEND problems "standard error differs; expected exactly:\n${STDERR}\n")
endif()
if(DEFINED STDERR_REGEX AND NOT "${err}" MATCHES "${STDERR_REGEX}")
  string(APPEND problems "standard error does not match: ${STDERR_REGEX}\n")
endif()
if(DEFINED STDOUT_REGEX AND NOT "${out}" MATCHES "${STDOUT_REGEX}")
  string(APPEND problems "standard output does not match: ${STDOUT_REGEX}\n")
endif()
foreach(f ${stale})
  if("${status}" STREQUAL "0" OR "${status}" STREQUAL "3")
    file(READ "${WORK}/${f}" text LIMIT 64)
    if("${text}" MATCHES "^stale")
      string(APPEND problems "${f} still holds the earlier result\n")
    endif()
  else()
    file(READ "${WORK}/${f}" text)
    if(NOT "${text}" STREQUAL "stale result of an earlier run\n")
      string(APPEND problems "${f}: the earlier result changed in a failed run\n")
    endif()
  endif()
endforeach()
file(GLOB hidden "${WORK}/.*")
if(hidden)
  string(APPEND problems "temporary files left: ${hidden}\n")
endif()
if(DEFINED VERIFY AND "${status}" STREQUAL "0" AND problems STREQUAL "")
  string(REPLACE "," ";" verify "${VERIFY}")
  execute_process(COMMAND ${verify} WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE vstatus OUTPUT_VARIABLE vout ERROR_VARIABLE verr)
  if(NOT vstatus STREQUAL "0")
    string(APPEND problems "verification failed (${vstatus}): ${vout}${verr}\n")
  endif()
endif()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${cmd}\n--- status ${status}\n--- stdout\n${out}--- stderr\n${err}--- problems\n${problems}")
endif()
