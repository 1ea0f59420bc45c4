# SPDX-License-Identifier: BSD-3-Clause
# Checks that a shared library exports exactly the expected functions: every defined dynamic
# symbol must be in EXPECTED and every name in EXPECTED must be defined.
# Usage: cmake -DNM=<nm> -DLIBRARY=<file> -DEXPECTED=<a;b;...> -P check_exports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

# Symbols the linker itself may define in any shared object; they are not part of the interface.
set(linker_symbols _init _fini _edata _end __bss_start _DYNAMIC _GLOBAL_OFFSET_TABLE_)
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>", the name possibly followed by a version ("name@@VER").
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ @]+)")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name IN_LIST linker_symbols)
      list(APPEND exported "${name}")
    endif()
  endif()
endforeach()

set(unexpected ${exported})
list(REMOVE_ITEM unexpected ${EXPECTED})
set(missing ${EXPECTED})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
if(unexpected OR missing)
  message(FATAL_ERROR "${LIBRARY}\n  exported but not expected: ${unexpected}\n  expected but not exported: ${missing}")
endif()
list(LENGTH exported count)
message(STATUS "${LIBRARY}: exactly the ${count} expected symbols")
