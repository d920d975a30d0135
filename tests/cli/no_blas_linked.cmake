# The tool links no BLAS: the demo loads one when it runs.  -DFILE=the ldlgs binary.
execute_process(COMMAND readelf -d ${FILE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${FILE}")
endif()
if(dynamic MATCHES "NEEDED[^\n]*(blas|lapack)")
  message(FATAL_ERROR "${FILE} links a BLAS library:\n${dynamic}")
endif()
