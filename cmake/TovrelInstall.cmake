# What `cmake --install` puts where (GNUInstallDirs), in three components:
# - Runtime: the programs, the platform library, the setup library (a module that tovrel-install
#   loads, in its own folder), the man pages, the bash completions, the systemd user units;
# - Development: the public headers (sdk/inc, sdk/constants, oak/inc, platform/inc, the WAV
#   header), the framework and the WAV library (static), the CMake package (tovrel::platform,
#   tovrel::framework, tovrel::wav) and tovrel.pc;
# - Seams, installed only when asked for (cmake --install --component Seams): the host and test
#   seams of the platform and the bus daemon library (tovrel::platform_seams, tovrel::evmd),
#   which find_package(tovrel COMPONENTS seams) loads; the test hooks' header only from a build
#   whose platform library has them (TOVREL_TEST_HOOKS).
include(CMakePackageConfigHelpers)

set(TOVREL_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tovrel)
set(TOVREL_INCLUDE_INSTALL_DIR ${CMAKE_INSTALL_INCLUDEDIR}/tovrel)

# ---- Runtime ---------------------------------------------------------------------------------
# Every program of host/ (the list of host/CMakeLists.txt).
set(TOVREL_INSTALLED_PROGRAMS ${TOVREL_HOST_PROGRAMS})

# Programs find the platform library in the standard library folder; under another prefix
# (e.g. a user's own), through a run path relative to themselves.
list(FIND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES ${CMAKE_INSTALL_FULL_LIBDIR} tovrel_system_libdir)
if(tovrel_system_libdir EQUAL -1)
  file(RELATIVE_PATH tovrel_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${TOVREL_INSTALLED_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${tovrel_bin_to_lib}")
  set_target_properties(tovrel PROPERTIES INSTALL_RPATH "$ORIGIN/..")
endif()

install(TARGETS ${TOVREL_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(TARGETS tovrel_platform EXPORT tovrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
install(TARGETS tovrel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tovrel COMPONENT Runtime)

# The man pages that the build makes (host/: target tovrel_man_pages), compressed as Debian's
# policy asks.
if(TARGET tovrel_man_pages)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT Runtime OPTIONAL FILES_MATCHING PATTERN "*.1")
  install(CODE "
    file(GLOB pages \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/*.1\")
    foreach(page \${pages})
      execute_process(COMMAND gzip -9nf \${page} RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot compress \${page}\")
      endif()
    endforeach()" COMPONENT Runtime)
endif()

# The programs' bash completions that the build makes (host/: target tovrel_bash_completions), in
# the folder where bash-completion loads a command's completion when it is first completed.
if(TARGET tovrel_bash_completions)
  install(DIRECTORY ${TOVREL_COMPLETIONS_DIR}/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT Runtime)
endif()

# The Wireshark dissector of the bus capture, in the folder where Wireshark loads Lua plugins by
# itself: for /usr the global one (/usr/lib/<triplet>/wireshark/plugins), for a user's ~/.local
# the personal one (~/.local/lib/wireshark/plugins).
install(FILES ${PROJECT_SOURCE_DIR}/host/evmspy/wireshark/tovrel-evm.lua
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/wireshark/plugins COMPONENT Runtime)

# evmd as a systemd user service, started by its socket, in share/systemd/user under the prefix,
# where the user's service manager looks ($XDG_DATA_DIRS and ~/.local/share). ExecStart names the
# program under the prefix that the install is made for (cmake --install --prefix included).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/evmd.socket
  DESTINATION ${CMAKE_INSTALL_DATADIR}/systemd/user COMPONENT Runtime)
install(CODE "
  set(TOVREL_UNIT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/packaging/systemd/evmd.service.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/systemd/user/evmd.service\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES
    \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/systemd/user/evmd.service\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/systemd/user/evmd.service\")"
  COMPONENT Runtime)

# ---- Development -----------------------------------------------------------------------------
install(TARGETS tovrel_framework tovrel_wav EXPORT tovrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/inc/ ${PROJECT_SOURCE_DIR}/sdk/constants/
  ${PROJECT_SOURCE_DIR}/oak/inc/ ${PROJECT_SOURCE_DIR}/platform/inc/
  ${PROJECT_SOURCE_DIR}/platform/wav/inc/
  DESTINATION ${TOVREL_INCLUDE_INSTALL_DIR} COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(EXPORT tovrelTargets NAMESPACE tovrel:: DESTINATION ${TOVREL_CMAKE_INSTALL_DIR}
  COMPONENT Development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tovrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/tovrelConfig.cmake INSTALL_DESTINATION ${TOVREL_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/tovrelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/tovrelConfig.cmake
  ${PROJECT_BINARY_DIR}/packaging/tovrelConfigVersion.cmake
  DESTINATION ${TOVREL_CMAKE_INSTALL_DIR} COMPONENT Development)

# pkg-config: relative to the .pc file, so that the prefix may change at install time.
file(RELATIVE_PATH TOVREL_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TOVREL_PC_TO_PREFIX "${TOVREL_PC_TO_PREFIX}")
file(RELATIVE_PATH TOVREL_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH TOVREL_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR}/tovrel)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tovrel.pc.in ${PROJECT_BINARY_DIR}/packaging/tovrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/tovrel.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# ---- Seams (only on request) -----------------------------------------------------------------
install(TARGETS tovrel_platform_seams tovrel_evmd EXPORT tovrelSeamsTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Seams EXCLUDE_FROM_ALL)
set(tovrel_seams_exclude)
if(NOT TOVREL_TEST_HOOKS)
  set(tovrel_seams_exclude PATTERN "testhooks.h" EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/seams/ ${PROJECT_SOURCE_DIR}/platform/daemon/inc/
  DESTINATION ${TOVREL_INCLUDE_INSTALL_DIR}/seams COMPONENT Seams EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.h" ${tovrel_seams_exclude})
install(EXPORT tovrelSeamsTargets NAMESPACE tovrel:: DESTINATION ${TOVREL_CMAKE_INSTALL_DIR}
  COMPONENT Seams EXCLUDE_FROM_ALL)
