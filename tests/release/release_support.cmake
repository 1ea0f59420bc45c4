# SPDX-License-Identifier: BSD-3-Clause
# Shared steps of the release checks (included by check_packages.cmake): running commands, the version as
# the top CMakeLists.txt writes it, and what a built library and the installed version header must show.
set(C_COMPILER_DEFAULT cc)
set(CXX_COMPILER_DEFAULT c++)
set(GENERATOR_DEFAULT Ninja)

function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

# run(<command>...): fails with the command's output unless it succeeds; its stdout in run_output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail("failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual wanted)
  if(NOT actual STREQUAL wanted)
    fail("${what} is '${actual}', expected '${wanted}'")
  endif()
endfunction()

# The one version: project(zrmorphop VERSION x.y.z) in <source>/CMakeLists.txt, read from the file itself
# so that nothing the build derived from it is trusted here. Also sets <version>_re, the version as a regex.
function(read_project_version source version_var major_var)
  file(READ ${source}/CMakeLists.txt text)
  if(NOT text MATCHES "project\\([ \t\n]*zrmorphop[ \t\n]+VERSION[ \t\n]+([0-9]+)\\.([0-9]+)\\.([0-9]+)[ \t\n)]")
    fail("no project(zrmorphop VERSION x.y.z) in ${source}/CMakeLists.txt")
  endif()
  set(${version_var} "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}" PARENT_SCOPE)
  set(${version_var}_re "${CMAKE_MATCH_1}\\.${CMAKE_MATCH_2}\\.${CMAKE_MATCH_3}" PARENT_SCOPE)
  set(${major_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# <dir>/lib<name>.so.<version> is the library itself, lib<name>.so.<major> links to it, its SONAME is
# lib<name>.so.<major>.
function(check_library dir name version major)
  set(file ${dir}/lib${name}.so.${version})
  if(NOT EXISTS ${file} OR IS_SYMLINK ${file})
    fail("lib${name}.so.${version} is missing from ${dir} (or is a link)")
  endif()
  file(READ_SYMLINK ${dir}/lib${name}.so.${major} target)
  expect_equal("the link lib${name}.so.${major}" "${target}" "lib${name}.so.${version}")
  run(readelf -d ${file})
  if(NOT run_output MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]")
    fail("lib${name}.so.${version} has no SONAME:\n${run_output}")
  endif()
  expect_equal("the SONAME of lib${name}.so.${version}" "${CMAKE_MATCH_1}" "lib${name}.so.${major}")
endfunction()

# ZRM_VERSION_MAJOR/MINOR/PATCH and ZRM_VERSION_STRING in the installed header.
function(check_version_header header version)
  string(REPLACE "." ";" parts "${version}")
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  file(STRINGS ${header} defines REGEX "^#define ZRM_VERSION_")
  foreach(wanted "MAJOR ${major}" "MINOR ${minor}" "PATCH ${patch}" "STRING \"${version}\"")
    if(NOT "#define ZRM_VERSION_${wanted}" IN_LIST defines)
      fail("${header} lacks '#define ZRM_VERSION_${wanted}'; it has: ${defines}")
    endif()
  endforeach()
endfunction()
