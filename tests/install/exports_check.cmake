# libquorvel.so exports exactly the functions of the engine's contract, the header declares
# exactly those, and the library needs nothing but the C/C++ runtime.  Run with cmake -P and
# -DLIB, -DHEADER, -DNM, -DREADELF.

set(contract
  real_ldl_gs complex_ldl_gs real_sparse_matvecmult complex_sparse_matvecmult ldl_gs
  real_householder_1 real_householder_2 real_od_method_pos real_od_method_neg
  real_hyperbol_pos real_hyperbol_neg
  complex_householder_1 complex_householder_2 complex_od_method_pos complex_od_method_neg
  complex_hyperbol_pos complex_hyperbol_neg
  quorvel_real_ldl_gs_threads quorvel_complex_ldl_gs_threads
  quorvel_real_forward quorvel_complex_forward
  quorvel_real_ldl_gs_ex quorvel_complex_ldl_gs_ex
  quorvel_real_ldl_gs_peak quorvel_complex_ldl_gs_peak
  quorvel_factor quorvel_forward
  quorvel_message_format quorvel_format_message quorvel_to_int32
  quorvel_check_shapes quorvel_check_operator quorvel_check_finite
  quorvel_toeplitz_generator quorvel_block_toeplitz_generator quorvel_growth
  quorvel_alloc_factor quorvel_free_factor
  quorvel_solve quorvel_loglik
  quorvel_toeplitz_loglik quorvel_block_toeplitz_loglik
  quorvel_toeplitz_pair_generator)
list(SORT contract)

# every defined dynamic symbol, whatever its type (functions, data, weak template instances)
execute_process(COMMAND ${NM} -D --defined-only ${LIB} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(exported)
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
if(NOT exported STREQUAL contract)
  message(FATAL_ERROR "libquorvel.so exports\n  ${exported}\nexpected exactly\n  ${contract}")
endif()

# the header's declarations
file(READ ${HEADER} header)
string(REGEX MATCHALL "\nQUORVEL_API [^;(]*[ *]([a-z_0-9]+)\\(" decls "${header}")
set(declared)
foreach(d ${decls})
  string(REGEX REPLACE ".*[ *]([a-z_0-9]+)\\($" "\\1" name "${d}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
if(NOT declared STREQUAL contract)
  message(FATAL_ERROR "quorvel.h declares\n  ${declared}\nexpected exactly\n  ${contract}")
endif()

# only the runtime: libc, libm, libstdc++, libgcc_s (and the sanitizers' runtimes in such a build)
set(runtime "libc|libm|libstdc\\+\\+|libgcc_s")
if(SANITIZE)
  string(APPEND runtime "|libasan|libubsan")
endif()
execute_process(COMMAND ${READELF} -d ${LIB} OUTPUT_VARIABLE dyn)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]+\\]" needed "${dyn}")
foreach(n ${needed})
  if(NOT n MATCHES "\\[(${runtime})\\.so\\.[0-9]+\\]")
    message(FATAL_ERROR "libquorvel.so needs more than the runtime: ${n}")
  endif()
endforeach()
