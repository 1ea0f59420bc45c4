# SPDX-License-Identifier: BSD-3-Clause
# Debian packages by CPack, one per install component: libzrmorphop<major> (runtime: the shared libraries),
# libzrmorphop-dev (dev: headers, CMake package, pkg-config), python3-zrmorphop (python: the Python package
# with its compiled binding, for the Python it was built for) and, when the command-line tool installs into
# the component tools, zrmorphop-tools. Included last, once every install rule is known.
set(ZRMORPHOP_PACKAGE_MAINTAINER "The zrmorphop developers <zrmorphop@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages")

set(ZRMORPHOP_RUNTIME_PACKAGE libzrmorphop${PROJECT_VERSION_MAJOR})
set(ZRMORPHOP_PACKAGE_COMPONENTS runtime dev)
if(ZRMORPHOP_BUILD_PYTHON)
  list(APPEND ZRMORPHOP_PACKAGE_COMPONENTS python)
endif()
get_cmake_property(ZRMORPHOP_INSTALL_COMPONENTS COMPONENTS)
if("tools" IN_LIST ZRMORPHOP_INSTALL_COMPONENTS)
  list(APPEND ZRMORPHOP_PACKAGE_COMPONENTS tools)
endif()
# Every install component is in a Debian package.
set(ZRMORPHOP_UNPACKAGED ${ZRMORPHOP_INSTALL_COMPONENTS})
list(REMOVE_ITEM ZRMORPHOP_UNPACKAGED ${ZRMORPHOP_PACKAGE_COMPONENTS})
if(ZRMORPHOP_UNPACKAGED)
  message(WARNING "install components in no Debian package: ${ZRMORPHOP_UNPACKAGED} "
                  "(give the install rules COMPONENT runtime, dev or tools)")
endif()

# Every Debian package carries the license as /usr/share/doc/<package>/copyright and the changes as
# changelog.gz beside it (compressed, as Debian's policy asks, when configuring).
set(ZRMORPHOP_PACKAGE_NAME_runtime ${ZRMORPHOP_RUNTIME_PACKAGE})
set(ZRMORPHOP_PACKAGE_NAME_dev libzrmorphop-dev)
set(ZRMORPHOP_PACKAGE_NAME_tools zrmorphop-tools)
set(ZRMORPHOP_PACKAGE_NAME_python python3-zrmorphop)
# gzip -n: no name or time in the header, so that the same changes give the same bytes.
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz
                COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
foreach(component IN LISTS ZRMORPHOP_PACKAGE_COMPONENTS)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright COMPONENT ${component}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZRMORPHOP_PACKAGE_NAME_${component}})
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz COMPONENT ${component}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZRMORPHOP_PACKAGE_NAME_${component}})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zrmorphop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zrmorphop developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZRMORPHOP_PACKAGE_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZRMORPHOP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on system libraries from dpkg-shlibdeps; the project's own libraries, which no installed
# package provides yet, are found in the build tree and declared by the component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR}/engine ${PROJECT_BINARY_DIR}/zripp ${PROJECT_BINARY_DIR}/morphop ${PROJECT_BINARY_DIR}/zrmorph)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# A shlibs file, so that packages built on these libraries depend on this version or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Debug information stays out of the packages; the exported symbols are the same.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ZRMORPHOP_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "fast exact grayscale morphology (shared libraries)
Dilation and erosion of 2-D images by any flat structuring element, and the
openings, closings, gradients and top-hats built from them, exact for every
mask, with SIMD chosen at run time. This package holds libzrmorphop_ipp (eight
fixed entry points), libzrmorph (views, borders, anchors, plans, threads), the
platform library and the engine they run on.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzrmorphop-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION "fast exact grayscale morphology (development files)
The C headers zrmorphop.h and zrmorph.h, the C++ header zrmorph.hpp, the CMake
package zrmorphop (find_package(zrmorphop CONFIG)) and the pkg-config files
zrmorphop and zrmorph, to build programs on the libraries of ${ZRMORPHOP_RUNTIME_PACKAGE}.")

# The compiled binding is built for one Python version, which its file's suffix names.
if(ZRMORPHOP_BUILD_PYTHON)
  math(EXPR ZRMORPHOP_PYTHON_NEXT "${ZRMORPHOP_PYTHON_MINOR} + 1")
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zrmorphop)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${ZRMORPHOP_PYTHON_MAJOR}.${ZRMORPHOP_PYTHON_MINOR}), \
python3 (<< ${ZRMORPHOP_PYTHON_MAJOR}.${ZRMORPHOP_PYTHON_NEXT}), python3-numpy")
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "fast exact grayscale morphology (Python package)
The Python package zrmorphop: scipy.ndimage's and scikit-image's grey
morphology names on numpy arrays, by the libraries of ${ZRMORPHOP_RUNTIME_PACKAGE},
through its compiled binding, with the GIL released during each call.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zrmorphop-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "fast exact grayscale morphology (command-line tool)
The command-line tool zrmorphop: dilation, erosion and the operations built
from them on PNG, JPEG, TIFF and PGM/PPM files, by the libraries of
${ZRMORPHOP_RUNTIME_PACKAGE}.")

include(CPack)
