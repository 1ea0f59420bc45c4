# SPDX-License-Identifier: BSD-3-Clause
# Checks that the faces that do pixel work carry no engine code of their own: each needs the engine's
# library (libzrmorph_engine.so.1) and defines none of the path kernels, which the engine defines.
# Usage: cmake -DNM=<nm> -DREADELF=<readelf> -DENGINE=<file> -DFACES=<a;b> -P check_engine_placement.cmake
cmake_minimum_required(VERSION 3.25)

# The path kernels' instances, from the symbol table of a library that is not stripped.
function(count_kernels library out)
  execute_process(COMMAND ${NM} -C --defined-only ${library} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  string(REGEX MATCHALL "zrengine::\\(anonymous namespace\\)::[a-z]+_path<[^\n]*::run\\(" kernels "${listing}")
  list(LENGTH kernels count)
  set(${out} ${count} PARENT_SCOPE)
endfunction()

count_kernels(${ENGINE} in_engine)
if(in_engine EQUAL 0)
  message(FATAL_ERROR "${ENGINE} defines no path kernel: the check cannot tell where the kernels are")
endif()
foreach(face IN LISTS FACES)
  execute_process(COMMAND ${READELF} -d ${face} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT dynamic MATCHES "NEEDED\\) +Shared library: \\[libzrmorph_engine\\.so\\.1\\]")
    message(FATAL_ERROR "${face} does not need libzrmorph_engine.so.1:\n${dynamic}")
  endif()
  count_kernels(${face} in_face)
  if(NOT in_face EQUAL 0)
    message(FATAL_ERROR "${face} defines ${in_face} path kernels of its own: it carries a copy of the engine")
  endif()
endforeach()
message(STATUS "${FACES}: no engine code of their own; ${ENGINE}: ${in_engine} path kernels")
