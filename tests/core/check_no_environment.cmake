# SPDX-License-Identifier: BSD-3-Clause
# Checks that the shipped libraries read no environment variable: none imports getenv or
# secure_getenv, which the engine's test build does import (so the check sees such imports).
# Usage: cmake -DNM=<nm> -DTEST_BUILD=<file> -DSHIPPED=<a;b;...> -P check_no_environment.cmake
cmake_minimum_required(VERSION 3.25)

function(environment_imports library out)
  execute_process(COMMAND ${NM} -D --undefined-only ${library} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  string(REGEX MATCHALL "[ \n](secure_)?getenv(@[^\n]*)?\n" found "${listing}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

environment_imports(${TEST_BUILD} in_test_build)
if(NOT in_test_build)
  message(FATAL_ERROR "${TEST_BUILD} imports no getenv: the check cannot see such imports")
endif()
foreach(library IN LISTS SHIPPED)
  environment_imports(${library} found)
  if(found)
    message(FATAL_ERROR "${library} imports ${found}: a shipped library reads the environment")
  endif()
endforeach()
message(STATUS "no shipped library imports getenv: ${SHIPPED}")
