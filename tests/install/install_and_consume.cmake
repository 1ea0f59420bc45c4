# SPDX-License-Identifier: BSD-3-Clause
# Script run by ctest: cmake --install into WORK_DIR/prefix, check what landed there, then build and
# run the consumer once through find_package and once through pkg-config, the same for the C and C++
# consumers of the C API (libzrmorph) and for the documentation's code blocks, and import the Python
# package;
# then staged installs (DESTDIR) for the usual prefixes, to check where the Python package goes.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# A consumer must find its libraries (libzrmorphop_ipp and, through it, libzripp; or libzrmorph) without any
# help from the environment, and print its line ending in "consumer: ok".
function(run_consumer program)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${program})
  if(NOT run_output MATCHES "(zrmorphop|zrmorph C|zrmorph C\\+\\+) consumer: ok")
    message(FATAL_ERROR "${program} printed:\n${run_output}")
  endif()
  message(STATUS "${program}: ${run_output}")
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(libdir ${prefix}/${LIBDIR})
foreach(file include/zrmorphop.h include/zripp/zripp.h
             ${LIBDIR}/libzrmorphop_ipp.so ${LIBDIR}/libzrmorphop_ipp.so.1 ${LIBDIR}/libzrmorphop_ipp.so.${VERSION}
             ${LIBDIR}/libzripp.so ${LIBDIR}/libzripp.so.1 ${LIBDIR}/libzripp.so.${VERSION}
             ${LIBDIR}/cmake/zrmorphop/zrmorphopConfig.cmake ${LIBDIR}/cmake/zrmorphop/zrmorphopConfigVersion.cmake
             ${LIBDIR}/pkgconfig/zrmorphop.pc
             include/zrmorph.h include/zrmorph.hpp include/zrmorph_version.h
             ${LIBDIR}/libzrmorph.so ${LIBDIR}/libzrmorph.so.1 ${LIBDIR}/libzrmorph.so.${VERSION}
             ${LIBDIR}/pkgconfig/zrmorph.pc
             ${LIBDIR}/libzrmorph_engine.so.1 ${LIBDIR}/libzrmorph_engine.so.${VERSION})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The engine is private to the faces: nothing links it by name.
if(EXISTS ${libdir}/libzrmorph_engine.so)
  message(FATAL_ERROR "installed: ${LIBDIR}/libzrmorph_engine.so, a link for the linker to a private library")
endif()

# The unversioned names are links for the linker; the loader goes by the SONAME.
if(READELF)
  foreach(library zrmorphop_ipp zripp zrmorph zrmorph_engine)
    run(${READELF} -d ${libdir}/lib${library}.so.${VERSION})
    if(NOT run_output MATCHES "Library soname: \\[lib${library}\\.so\\.1\\]")
      message(FATAL_ERROR "lib${library}.so.${VERSION} lacks the SONAME lib${library}.so.1:\n${run_output}")
    endif()
  endforeach()
  run(${READELF} -d ${libdir}/libzrmorphop_ipp.so.${VERSION})
  if(NOT run_output MATCHES "NEEDED\\) +Shared library: \\[libzripp\\.so\\.1\\]" OR NOT run_output MATCHES "\\$ORIGIN")
    message(FATAL_ERROR "libzrmorphop_ipp must need libzripp.so.1 and find it beside itself:\n${run_output}")
  endif()
  foreach(face zripp zrmorph)
    run(${READELF} -d ${libdir}/lib${face}.so.${VERSION})
    if(NOT run_output MATCHES "NEEDED\\) +Shared library: \\[libzrmorph_engine\\.so\\.1\\]"
       OR NOT run_output MATCHES "\\$ORIGIN")
      message(FATAL_ERROR "lib${face} must need libzrmorph_engine.so.1 and find it beside itself:\n${run_output}")
    endif()
  endforeach()
endif()

# 1. find_package(zrmorphop CONFIG)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-consumer -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer)
run_consumer(${WORK_DIR}/cmake-consumer/consumer)
run_consumer(${WORK_DIR}/cmake-consumer/consumer_earlier_name)

# 2. pkg-config, with a plain compiler command as a Makefile would run it
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config was not found when configuring (install the Debian package pkg-config)")
endif()
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs zrmorphop)
separate_arguments(flags UNIX_COMMAND "${run_output}")
run(${PKG_CONFIG} --variable=libdir zrmorphop)
string(STRIP "${run_output}" pc_libdir)
run(${PKG_CONFIG} --modversion zrmorphop)
if(NOT run_output MATCHES "^${VERSION}")
  message(FATAL_ERROR "pkg-config reports version ${run_output}, the project is ${VERSION}")
endif()
run(${C_COMPILER} ${CONSUMER_DIR}/consumer.c -o ${WORK_DIR}/pkg-config-consumer ${flags} -Wl,-rpath,${pc_libdir})
run_consumer(${WORK_DIR}/pkg-config-consumer)

# 2b. The C API's C and C++ consumers, through find_package and through pkg-config.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR}/../api_consumer -B ${WORK_DIR}/cmake-api-consumer -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-api-consumer)
run_consumer(${WORK_DIR}/cmake-api-consumer/api_consumer_c)
run_consumer(${WORK_DIR}/cmake-api-consumer/api_consumer_cpp)
run(${PKG_CONFIG} --cflags --libs zrmorph)
separate_arguments(api_flags UNIX_COMMAND "${run_output}")
run(${PKG_CONFIG} --modversion zrmorph)
if(NOT run_output MATCHES "^${VERSION}")
  message(FATAL_ERROR "pkg-config reports zrmorph version ${run_output}, the project is ${VERSION}")
endif()
run(${C_COMPILER} ${CONSUMER_DIR}/../api_consumer/api_consumer.c -o ${WORK_DIR}/pkg-config-api-consumer-c
    ${api_flags} -Wl,-rpath,${pc_libdir})
run_consumer(${WORK_DIR}/pkg-config-api-consumer-c)
run(${CXX_COMPILER} -std=c++17 ${CONSUMER_DIR}/../api_consumer/api_consumer.cpp
    -o ${WORK_DIR}/pkg-config-api-consumer-cpp ${api_flags} -Wl,-rpath,${pc_libdir})
run_consumer(${WORK_DIR}/pkg-config-api-consumer-cpp)

# 2c. The documentation's code blocks (README.md, docs/*.md): its programs, built by its CMake and
# compiler lines against the prefix and run; check_doc_blocks.py names the blocks it takes and how.
if(NOT PYTHON)
  message(FATAL_ERROR "the documentation's code blocks are taken out by Python: ZRMORPHOP_PYTHON is not set")
endif()
run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_doc_blocks.py ${SOURCE_DIR} ${prefix} ${LIBDIR} ${WORK_DIR}/doc-blocks
    ${CMAKE_COMMAND} ${GENERATOR} ${C_COMPILER} ${CXX_COMPILER})
message(STATUS "documentation's code blocks:\n${run_output}")

# 3. The Python package: where the prefix's Python searches (for prefixes it does not search, where it would
# were the prefix its own), with a record that leads it to the installed library, also once the prefix moved.
# DESTDIR installs for the usual prefixes show where the package would go there, touching nothing outside.
# Without a Python to ask, the package goes to lib/python3/dist-packages.
function(python_package_folder stage install_prefix)
  if(IS_ABSOLUTE "${PYTHON_DIR}")
    set(folder ${stage}${PYTHON_DIR})
  elseif(PYTHON_DIR)
    set(folder ${stage}${install_prefix}/${PYTHON_DIR})
  elseif(have_python EQUAL 0)
    run(${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_python_dir.py ${stage}/ ${install_prefix})
    string(STRIP "${run_output}" folder)
  else()
    set(folder ${stage}${install_prefix}/lib/python3/dist-packages)
  endif()
  foreach(file __init__.py _library.py _library_dir.txt)
    if(NOT EXISTS ${folder}/zrmorphop/${file})
      message(FATAL_ERROR "not installed: ${folder}/zrmorphop/${file}")
    endif()
  endforeach()
  set(package_folder ${folder} PARENT_SCOPE)
endfunction()

function(check_python_package package_folder library_dir)
  if(have_numpy EQUAL 0)
    run(${CMAKE_COMMAND} -E env --unset=ZRMORPHOP_LIBRARY --unset=ZRMORPHOP_ZRMORPH_LIBRARY --unset=LD_LIBRARY_PATH PYTHONPATH=${package_folder}
        PYTHONDONTWRITEBYTECODE=1 ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_python_package.py ${library_dir})
    message(STATUS "${run_output}")
  endif()
endfunction()

set(have_python 1)
set(have_numpy 1)
if(PYTHON)
  execute_process(COMMAND ${PYTHON} -c "import site" RESULT_VARIABLE have_python OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${PYTHON} -c "import numpy" RESULT_VARIABLE have_numpy OUTPUT_QUIET ERROR_QUIET)
endif()

python_package_folder("" ${prefix})
check_python_package(${package_folder} ${libdir})
if(NOT IS_ABSOLUTE "${PYTHON_DIR}")
  file(RELATIVE_PATH package_in_prefix ${prefix} ${package_folder})
  file(RENAME ${prefix} ${WORK_DIR}/moved)
  check_python_package(${WORK_DIR}/moved/${package_in_prefix} ${WORK_DIR}/moved/${LIBDIR})
endif()

set(prefixes /usr /usr/local)
if(have_python EQUAL 0)
  execute_process(COMMAND ${PYTHON} -c "import site; print(site.getuserbase() if site.ENABLE_USER_SITE else '')"
                  OUTPUT_VARIABLE user_base OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND prefixes ${user_base})
endif()
foreach(install_prefix ${prefixes})
  string(MAKE_C_IDENTIFIER "${install_prefix}" name)
  set(stage ${WORK_DIR}/stage${name})
  run(${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${install_prefix})
  python_package_folder(${stage} ${install_prefix})
  message(STATUS "prefix ${install_prefix}: the Python package goes to ${package_folder}")
  check_python_package(${package_folder} ${stage}${install_prefix}/${LIBDIR})
endforeach()
