# cmake --install of the build tree into a fresh prefix, then the example program built and run
# against that prefix twice: as the project examples/ through find_package(quorvel) with
# CMAKE_PREFIX_PATH, and with the flags of pkg-config.
# Also checks the installed files and the versioned SONAME.  Run with cmake -P; see CMakeLists.txt
# for the variables.

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
# a sanitized library needs its runtime loaded first, so its consumers are built sanitized too
set(consumer_flags "")
if(SANITIZE)
  set(consumer_flags -fsanitize=address,undefined)
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# the files a user relies on
set(lib ${prefix}/${LIBDIR})
foreach(f ${prefix}/${INCLUDEDIR}/quorvel.h ${lib}/libquorvel.so ${lib}/libquorvel.so.${SOVERSION}
          ${lib}/cmake/quorvel/quorvelConfig.cmake ${lib}/cmake/quorvel/quorvelConfigVersion.cmake
          ${lib}/pkgconfig/quorvel.pc)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# the stand-in host is the tools' private one: nothing of it among the installed libraries
file(GLOB standin_in_lib ${lib}/libstandin*)
if(standin_in_lib)
  message(FATAL_ERROR "the stand-in host is installed as system libraries: ${standin_in_lib}")
endif()

# versioned SONAME: consumers record libquorvel.so.<major>, not the unversioned development link
run("readelf" ${READELF} -d ${lib}/libquorvel.so)
if(NOT out MATCHES "\\(SONAME\\)[^\n]*\\[libquorvel\\.so\\.${SOVERSION}\\]")
  message(FATAL_ERROR "SONAME is not libquorvel.so.${SOVERSION}:\n${out}")
endif()

# 1. find_package(quorvel) -> quorvel::quorvel
set(cm ${WORK_DIR}/cmake-consumer)
run("configure the find_package consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${cm}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "-DCMAKE_C_FLAGS=${consumer_flags}")
# the package found must be the fresh prefix's, not one installed on the machine
file(STRINGS ${cm}/CMakeCache.txt found REGEX "^quorvel_DIR:")
if(NOT found MATCHES "=${prefix}/")
  message(FATAL_ERROR "quorvel found as ${found}, not in ${prefix}")
endif()
run("build the find_package consumer" ${CMAKE_COMMAND} --build ${cm})
run("run the find_package consumer" ${cm}/toeplitz_example 5)
if(NOT out MATCHES "code 0")
  message(FATAL_ERROR "find_package consumer:\n${out}")
endif()

# 2. pkg-config, as a Makefile user would: cc $(pkg-config --cflags --libs quorvel)
set(pc_env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${lib}/pkgconfig PKG_CONFIG_LIBDIR=${lib}/pkgconfig)
run("pkg-config --modversion" ${pc_env} pkg-config --modversion quorvel)
string(STRIP "${out}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version ${pc_version}, not ${VERSION}")
endif()
run("pkg-config --cflags --libs" ${pc_env} pkg-config --cflags --libs quorvel)
separate_arguments(pc_flags UNIX_COMMAND "${out}")
run("compile the pkg-config consumer" ${C_COMPILER} ${consumer_flags} ${EXAMPLE} ${pc_flags} -lm -o ${WORK_DIR}/toeplitz_pc)
run("run the pkg-config consumer" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib} ${WORK_DIR}/toeplitz_pc 5)
if(NOT out MATCHES "code 0")
  message(FATAL_ERROR "pkg-config consumer:\n${out}")
endif()
