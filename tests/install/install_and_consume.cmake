# Script run by ctest: cmake --install into WORK_DIR/prefix, check what landed there, then build and
# run the consumer once through find_package and once through pkg-config, and import the Python package.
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

# The consumer must find libzrmorphop_ipp and, through it, libzripp without any help from the environment.
function(run_consumer program)
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${program})
  if(NOT run_output MATCHES "zrmorphop consumer: ok")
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
             ${LIBDIR}/pkgconfig/zrmorphop.pc ${PYTHON_DIR}/zrmorphop/__init__.py)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The unversioned names are links for the linker; the loader goes by the SONAME.
if(READELF)
  foreach(library zrmorphop_ipp zripp)
    run(${READELF} -d ${libdir}/lib${library}.so.${VERSION})
    if(NOT run_output MATCHES "Library soname: \\[lib${library}\\.so\\.1\\]")
      message(FATAL_ERROR "lib${library}.so.${VERSION} lacks the SONAME lib${library}.so.1:\n${run_output}")
    endif()
  endforeach()
  run(${READELF} -d ${libdir}/libzrmorphop_ipp.so.${VERSION})
  if(NOT run_output MATCHES "NEEDED\\) +Shared library: \\[libzripp\\.so\\.1\\]" OR NOT run_output MATCHES "\\$ORIGIN")
    message(FATAL_ERROR "libzrmorphop_ipp must need libzripp.so.1 and find it beside itself:\n${run_output}")
  endif()
endif()

# 1. find_package(zrmorphop CONFIG)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-consumer -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer)
run_consumer(${WORK_DIR}/cmake-consumer/consumer)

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

# 3. The installed Python package finds the installed library beside it.
if(PYTHON)
  execute_process(COMMAND ${PYTHON} -c "import numpy" RESULT_VARIABLE have_numpy OUTPUT_QUIET ERROR_QUIET)
  if(have_numpy EQUAL 0)
    run(${CMAKE_COMMAND} -E env --unset=ZRMORPHOP_LIBRARY PYTHONPATH=${prefix}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1
        ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_python_package.py ${libdir})
    message(STATUS "${run_output}")
  endif()
endif()
