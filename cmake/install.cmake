# SPDX-License-Identifier: BSD-3-Clause
# Install rules: headers, the three shared libraries and the engine's private one, the CMake package zrmorphop,
# the pkg-config file and the Python package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Each target is named for the library it holds: zrmorphop::zrmorphop_ipp, the entry points, brings the
# platform library along as zrmorphop::zripp (the package file keeps zrmorphop::zrmorphop as another name
# for the entry points, for consumers written before).
set_target_properties(zrmorphop_ipp PROPERTIES EXPORT_NAME zrmorphop_ipp)
set_target_properties(zripp PROPERTIES EXPORT_NAME zripp)
# The C API, libzrmorph, is its own target zrmorphop::zrmorph in the same package.
set_target_properties(zrmorph PROPERTIES EXPORT_NAME zrmorph)
# The installed morphology library finds the platform library beside it, wherever the prefix is moved.
set_target_properties(zrmorphop_ipp PROPERTIES INSTALL_RPATH "$ORIGIN")

set(ZRMORPHOP_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/zrmorphop")
# The Python package goes where this Python searches under the install prefix, decided when installing
# (cmake/python_dir.py), since `cmake --install --prefix` may change the prefix.
set(ZRMORPHOP_PYTHON /usr/bin/python3 CACHE FILEPATH
    "The Python that imports the installed package (it decides where the package goes) and runs the Python tests")
set(ZRMORPHOP_PYTHON_DIR "" CACHE STRING
    "Where the Python package zrmorphop is installed, relative to the prefix (empty: where ZRMORPHOP_PYTHON looks)")

# Components: runtime (the shared libraries), dev (headers, CMake package, pkg-config), python; the Debian
# packages follow them (cmake/package.cmake). Hosts load libzrmorphop_ipp.so and libzripp.so by that file
# name, so their unversioned names belong to the runtime; libzrmorph's is the linker's, in dev.
install(TARGETS zrmorphop_ipp zripp EXPORT zrmorphopTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT runtime)
install(TARGETS zrmorph EXPORT zrmorphopTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
# The engine, private to the faces (libzripp, libzrmorph) that find it beside them: the runtime file and
# its SONAME link, no link for the linker, no headers, not in the CMake package.
install(TARGETS zrmorph_engine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
install(FILES ${PROJECT_SOURCE_DIR}/include/zrmorphop.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/zripp/zripp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zripp COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/zrmorph.h ${PROJECT_SOURCE_DIR}/include/zrmorph.hpp
              ${PROJECT_BINARY_DIR}/include/zrmorph_version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

install(EXPORT zrmorphopTargets NAMESPACE zrmorphop:: DESTINATION ${ZRMORPHOP_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zrmorphopConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zrmorphopConfig.cmake
                              INSTALL_DESTINATION ${ZRMORPHOP_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zrmorphopConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zrmorphopConfig.cmake ${PROJECT_BINARY_DIR}/zrmorphopConfigVersion.cmake
        DESTINATION ${ZRMORPHOP_CMAKE_DIR} COMPONENT dev)

# The .pc file locates the prefix from its own place, so `cmake --install --prefix` anywhere works.
set(ZRMORPHOP_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${ZRMORPHOP_PC_DIR}")
  set(ZRMORPHOP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZRMORPHOP_PC_TO_PREFIX "/prefix/${ZRMORPHOP_PC_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" ZRMORPHOP_PC_TO_PREFIX "${ZRMORPHOP_PC_TO_PREFIX}")
  set(ZRMORPHOP_PC_PREFIX "\${pcfiledir}/${ZRMORPHOP_PC_TO_PREFIX}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zrmorphop.pc.in ${PROJECT_BINARY_DIR}/zrmorphop.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zrmorph.pc.in ${PROJECT_BINARY_DIR}/zrmorph.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zrmorphop.pc ${PROJECT_BINARY_DIR}/zrmorph.pc DESTINATION ${ZRMORPHOP_PC_DIR} COMPONENT dev)

if(ZRMORPHOP_BUILD_PYTHON)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install_python.cmake.in ${PROJECT_BINARY_DIR}/install_python.cmake @ONLY)
  install(SCRIPT ${PROJECT_BINARY_DIR}/install_python.cmake COMPONENT python)
endif()
