# What `cmake --install` puts under the prefix: the public headers and static libraries of the
# three libraries, the CMake package `fennistock` (imported targets fennistock::common, ::dat and
# ::strewmill), the pkg-config file fennistock-strewmill.pc and the strewmill tool. The Python
# module installs itself (python/CMakeLists.txt). Test support, tests and benchmarks stay out.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(fennistock_installed_libraries fennistock_common fennistock_dat fennistock_strewmill)
set(fennistock_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/fennistock)

install(DIRECTORY crates/fennistock-common/include/ crates/fennistock-dat/include/
                  crates/fennistock-strewmill/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ${fennistock_installed_libraries} EXPORT fennistockTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS strewmill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(EXPORT fennistockTargets NAMESPACE fennistock:: DESTINATION ${fennistock_cmake_dir})
configure_package_config_file(cmake/fennistockConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/fennistockConfig.cmake
                              INSTALL_DESTINATION ${fennistock_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/fennistockConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/fennistockConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/fennistockConfigVersion.cmake
        DESTINATION ${fennistock_cmake_dir})

# The .pc file finds the prefix from its own location, so it stays right for `--prefix P`.
set(fennistock_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH fennistock_pc_to_prefix /${fennistock_pc_dir} /)
string(REGEX REPLACE "/$" "" fennistock_pc_to_prefix "${fennistock_pc_to_prefix}")
configure_file(cmake/fennistock-strewmill.pc.in ${CMAKE_CURRENT_BINARY_DIR}/fennistock-strewmill.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/fennistock-strewmill.pc DESTINATION ${fennistock_pc_dir})
