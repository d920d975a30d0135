# cmake --install of the build tree into a fresh prefix, then ldl_gs from there in octave-cli: the
# installed MEX file finds the installed libquorvel through its run path, relative to itself, and
# never the build tree's.  Run with cmake -P: BUILD_DIR, WORK_DIR, MEX_SUBDIR (below the prefix),
# OCTAVE_CLI, READELF, ENGINE_BUILD_DIR.

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(mex_dir ${prefix}/${MEX_SUBDIR})
foreach(f ${mex_dir}/ldl_gs.mex ${mex_dir}/toeplitz_generator.m ${mex_dir}/toeplitz_generator_mex.mex
    ${mex_dir}/block_toeplitz_generator.m)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

run("readelf" ${READELF} -d ${mex_dir}/ldl_gs.mex)
if(NOT out MATCHES "\\(RUNPATH\\)[^\n]*\\[\\$ORIGIN/[^]\n]*\\]" OR out MATCHES "${ENGINE_BUILD_DIR}")
  message(FATAL_ERROR "the installed MEX file's run path is not relative to itself:\n${out}")
endif()

# the engine the installed file loads is the installed one: list what the process has mapped
file(WRITE ${WORK_DIR}/installed.m [=[
[F, G, p, q] = toeplitz_generator ([4; 1; 0.5]);
[L, d] = ldl_gs (F, G, p, q);
r = norm (L * diag (d) * L' - toeplitz ([4; 1; 0.5]));
printf ("residual %g\n", r);
if (! (r < 1e-13))
  exit (1);
endif
maps = fileread ("/proc/self/maps");
printf ("%s\n", strjoin (unique (regexp (maps, '[^ \n]*libquorvel[^ \n]*', 'match')), " "));
]=])
run("octave-cli with the installed ldl_gs" ${OCTAVE_CLI} --quiet --norc --no-history --path ${mex_dir}
    ${WORK_DIR}/installed.m)
if(NOT out MATCHES "residual [0-9.e-]+\n" OR NOT out MATCHES "${prefix}/[^ \n]*libquorvel")
  message(FATAL_ERROR "the installed ldl_gs did not run on the installed engine:\n${out}")
endif()
if(out MATCHES "${ENGINE_BUILD_DIR}")
  message(FATAL_ERROR "the installed ldl_gs loaded the build tree's engine:\n${out}")
endif()
