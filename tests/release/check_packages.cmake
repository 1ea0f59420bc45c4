# SPDX-License-Identifier: BSD-3-Clause
# Checks the Debian packages against the version written in the top CMakeLists.txt, in a scratch root:
# the control fields (dpkg-deb -f), the libraries' file names and SONAMEs (readelf), the installed headers'
# version macros, the CMake package's and the pkg-config files' versions, then C consumers built against the
# extracted root with pkg-config and with find_package and run from it. Nothing is installed on the system.
# The python3-zrmorphop package's Python package, imported from the scratch root with its compiled binding.
# With the tool in the tree, the zrmorphop-tools package and the extracted tool's --version; given a wheel
# folder, the wheel's METADATA; given a venv the wheel was installed into, zrmorphop.__version__ there.
# Usage: cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch> (-DDEB_DIR=<folder of .deb> | -DBUILD_DIR=<build>)
#              [-DTOOL=ON|OFF] [-DWHEEL_DIR=<folder of the .whl>] [-DVENV=<venv>]
#              [-DC_COMPILER=cc] [-DCXX_COMPILER=c++] [-DGENERATOR=Ninja] -P check_packages.cmake
# With BUILD_DIR the packages are made first by cpack from that build.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/release_support.cmake)
foreach(name C_COMPILER CXX_COMPILER GENERATOR)
  if(NOT ${name})
    set(${name} ${${name}_DEFAULT})
  endif()
endforeach()

read_project_version(${SOURCE_DIR} version major)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
if(BUILD_DIR)
  set(DEB_DIR ${WORK_DIR}/packages)
  run(cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${DEB_DIR})
endif()

# The packages and what each must declare. The tools package exists when the tool is in the tree and was
# built (TOOL, default ON).
set(runtime libzrmorphop${major})
set(expected ${runtime} libzrmorphop-dev python3-zrmorphop)
if(NOT DEFINED TOOL)
  set(TOOL ON)
endif()
if(TOOL AND EXISTS ${SOURCE_DIR}/tool/CMakeLists.txt)
  list(APPEND expected zrmorphop-tools)
endif()
run(dpkg --print-architecture)
string(STRIP "${run_output}" arch)

set(root ${WORK_DIR}/root)
file(READ ${SOURCE_DIR}/LICENSE license)
foreach(package IN LISTS expected)
  set(deb ${DEB_DIR}/${package}_${version}_${arch}.deb)
  if(NOT EXISTS ${deb})
    file(GLOB present ${DEB_DIR}/*.deb)
    fail("no ${package} package of version ${version} (${deb}); present: ${present}")
  endif()
  foreach(field Package Version Architecture Maintainer Section Description Depends)
    run(dpkg-deb -f ${deb} ${field})
    string(STRIP "${run_output}" ${field})
  endforeach()
  expect_equal("${package} Package" "${Package}" "${package}")
  expect_equal("${package} Version" "${Version}" "${version}")
  expect_equal("${package} Architecture" "${Architecture}" "${arch}")
  if(NOT Maintainer MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    fail("${package}: Maintainer is not \"Name <address>\": '${Maintainer}'")
  endif()
  # A synopsis line, then an extended description of at least one line.
  if(NOT Description MATCHES "^[^\n]+\n [^\n]")
    fail("${package}: Description lacks a synopsis and an extended description:\n${Description}")
  endif()
  if(package STREQUAL runtime)
    # From dpkg-shlibdeps: the C and C++ runtimes the libraries link.
    foreach(dependency libc6 libstdc\\+\\+6)
      if(NOT Depends MATCHES "(^|, )${dependency} \\(>= ")
        fail("${package}: Depends lacks ${dependency}: '${Depends}'")
      endif()
    endforeach()
  elseif(NOT Depends MATCHES "(^|, )${runtime} \\(= ${version_re}\\)")
    fail("${package}: Depends lacks '${runtime} (= ${version})': '${Depends}'")
  endif()

  run(dpkg-deb -x ${deb} ${root})
  set(copyright ${root}/usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${copyright})
    fail("${package} has no /usr/share/doc/${package}/copyright")
  endif()
  file(READ ${copyright} text)
  if(NOT text STREQUAL license)
    fail("${package}: /usr/share/doc/${package}/copyright is not the project's LICENSE")
  endif()
  message(STATUS "${package} ${Version} ${Architecture}: Depends ${Depends}")
endforeach()

# The libraries: lib<name>.so.<version> with the SONAME lib<name>.so.<major>, and the unversioned names
# that hosts load by file name (libzrmorphop_ipp, libzripp) in the runtime package.
file(GLOB_RECURSE found LIST_DIRECTORIES false ${root}/usr/lib/*libzrmorph.so.${version})
if(NOT found)
  fail("no libzrmorph.so.${version} under ${root}/usr/lib")
endif()
get_filename_component(libdir ${found} DIRECTORY)
foreach(library zrmorphop_ipp zripp zrmorph zrmorph_engine)
  check_library(${libdir} ${library} ${version} ${major})
endforeach()
run(dpkg-deb -c ${DEB_DIR}/${runtime}_${version}_${arch}.deb)
foreach(library zrmorphop_ipp zripp)
  if(NOT run_output MATCHES "/lib${library}\\.so -> lib${library}\\.so\\.${major}\n")
    fail("${runtime} lacks the link lib${library}.so -> lib${library}.so.${major}:\n${run_output}")
  endif()
endforeach()
# The engine is private to the libraries beside it: no package links it by the name the linker takes.
if(EXISTS ${libdir}/libzrmorph_engine.so)
  fail("a package installs libzrmorph_engine.so, a link for the linker to the private engine")
endif()

check_version_header(${root}/usr/include/zrmorph_version.h ${version})
set(config_version ${libdir}/cmake/zrmorphop/zrmorphopConfigVersion.cmake)
# As find_package(zrmorphop <version>) asks it (the 64/32-bit check is the consumers' below).
set(PACKAGE_FIND_VERSION ${version})
set(PACKAGE_FIND_VERSION_MAJOR ${major})
include(${config_version})
if(NOT PACKAGE_VERSION_EXACT)
  fail("${config_version} is version '${PACKAGE_VERSION}', not exactly ${version}")
endif()

# Consumers built against the scratch root only: pkg-config from its own .pc files, CMake from its prefix.
set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${libdir}/pkgconfig)
set(ENV{LD_LIBRARY_PATH} ${libdir})
foreach(module zrmorphop zrmorph)
  run(pkg-config --modversion ${module})
  string(STRIP "${run_output}" module_version)
  expect_equal("pkg-config --modversion ${module}" "${module_version}" "${version}")
endforeach()
set(consumers ${SOURCE_DIR}/tests/install)
run(pkg-config --cflags --libs zrmorphop)
separate_arguments(flags UNIX_COMMAND "${run_output}")
run(${C_COMPILER} ${consumers}/consumer/consumer.c -o ${WORK_DIR}/pkg-config-consumer ${flags})
run(pkg-config --cflags --libs zrmorph)
separate_arguments(flags UNIX_COMMAND "${run_output}")
run(${C_COMPILER} ${consumers}/api_consumer/api_consumer.c -o ${WORK_DIR}/pkg-config-api-consumer ${flags})
foreach(project consumer api_consumer)
  run(${CMAKE_COMMAND} -S ${consumers}/${project} -B ${WORK_DIR}/cmake-${project} -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${root}/usr
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-${project})
endforeach()
foreach(program pkg-config-consumer cmake-consumer/consumer)
  run(${WORK_DIR}/${program})
  if(NOT run_output MATCHES "zrmorphop consumer: ok")
    fail("${program} printed:\n${run_output}")
  endif()
endforeach()
# zrm_version() as the programs see it at run time, from the scratch root's library.
foreach(program pkg-config-api-consumer cmake-api_consumer/api_consumer_c cmake-api_consumer/api_consumer_cpp)
  run(${WORK_DIR}/${program})
  if(NOT run_output MATCHES "consumer: ok \\(version ${version_re}\\)")
    fail("${program} printed (expected ok and version ${version}):\n${run_output}")
  endif()
endforeach()

# The command-line tool, run from the scratch root.
if("zrmorphop-tools" IN_LIST expected)
  run(${root}/usr/bin/zrmorphop --version)
  string(STRIP "${run_output}" tool_version)
  expect_equal("zrmorphop --version" "${tool_version}" "zrmorphop ${version}")
endif()

# The Python package from the scratch root, its compiled binding beside it, loading the scratch root's libraries.
file(GLOB_RECURSE cores LIST_DIRECTORIES false ${root}/usr/lib/_core.*.so)
list(LENGTH cores count)
if(NOT count EQUAL 1)
  fail("python3-zrmorphop holds not one compiled binding zrmorphop/_core.*.so under ${root}/usr/lib: ${cores}")
endif()
get_filename_component(package_dir ${cores} DIRECTORY)
get_filename_component(package_name ${package_dir} NAME)
if(NOT package_name STREQUAL "zrmorphop")
  fail("the compiled binding ${cores} is not in the package's folder zrmorphop")
endif()
get_filename_component(site_dir ${package_dir} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ZRMORPHOP_LIBRARY --unset=ZRMORPHOP_ZRMORPH_LIBRARY
                        --unset=LD_LIBRARY_PATH PYTHONPATH=${site_dir} PYTHONDONTWRITEBYTECODE=1
                        /usr/bin/python3 ${SOURCE_DIR}/tests/install/check_python_package.py ${libdir}
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("the Python package of python3-zrmorphop failed from ${site_dir}:\n${output}${err}")
endif()
message(STATUS "${output}")

# The wheel: its METADATA, and the package's __version__ once installed (VENV: a venv it was installed into).
if(WHEEL_DIR)
  file(GLOB wheels ${WHEEL_DIR}/zrmorphop-*.whl)
  list(LENGTH wheels count)
  if(NOT count EQUAL 1)
    fail("expected one zrmorphop wheel in ${WHEEL_DIR}, found: ${wheels}")
  endif()
  get_filename_component(wheel_name ${wheels} NAME)
  if(NOT wheel_name MATCHES "^zrmorphop-${version_re}-[^-]+-[^-]+-linux_[^-]+\\.whl$")
    fail("the wheel ${wheel_name} is not a platform wheel of version ${version}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${wheels} DESTINATION ${WORK_DIR}/wheel PATTERNS "*.dist-info/METADATA")
  file(GLOB metadata ${WORK_DIR}/wheel/*.dist-info/METADATA)
  file(STRINGS ${metadata} fields REGEX "^(Name|Version|License): ")
  foreach(wanted "Name: zrmorphop" "Version: ${version}" "License: BSD-3-Clause")
    if(NOT wanted IN_LIST fields)
      fail("the wheel's METADATA lacks '${wanted}': ${fields}")
    endif()
  endforeach()
  message(STATUS "${wheel_name}: ${fields}")
endif()
if(VENV)
  # From the scratch folder, so that no source tree is importable.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=ZRMORPHOP_LIBRARY
                          --unset=ZRMORPHOP_ZRMORPH_LIBRARY --unset=LD_LIBRARY_PATH
                          ${VENV}/bin/python -c "import zrmorphop; print(zrmorphop.__version__)"
                  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE python_version ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    fail("importing the installed package failed: ${err}")
  endif()
  expect_equal("zrmorphop.__version__ of the installed wheel" "${python_version}" "${version}")
endif()

message(STATUS "packages of version ${version} checked in ${root}")
