# The tool links no BLAS (the demo loads one when it runs) and nothing of the stand-in host: it
# runs on the library alone.  -DFILE=the ldlgs binary.
execute_process(COMMAND readelf -d ${FILE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${FILE}")
endif()
if(dynamic MATCHES "NEEDED[^\n]*(blas|lapack|standin)")
  message(FATAL_ERROR "${FILE} links a BLAS library or the stand-in host:\n${dynamic}")
endif()
