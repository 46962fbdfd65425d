# Debian packages (cpack -G DEB), one per install component:
# - tovrel: the programs, the platform and setup libraries, the man pages, the systemd units;
# - tovrel-dev: the headers, the framework and WAV libraries, the CMake and pkg-config files.
# Their library dependencies come from dpkg-shlibdeps. Build them from a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr (the package preset; scripts/package-check.sh).

# Each package's copyright and changelog, where Debian's tools look for them.
foreach(component Runtime Development)
  if(component STREQUAL "Runtime")
    set(package tovrel)
  else()
    set(package tovrel-dev)
  endif()
  set(changelog ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/${package}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
  list(APPEND tovrel_changelogs ${changelog})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
add_custom_target(tovrel_package_docs ALL DEPENDS ${tovrel_changelogs})
# The lintian warnings the runtime package answers, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tovrel COMPONENT Runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tovrel developers")
set(CPACK_PACKAGE_CONTACT "tovrel developers <tovrel@example.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tovrel)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
# The library cache is brought up to date by dpkg's ldconfig trigger; the package's own postinst
# and postrm take the place of the ones CPack would write, which call ldconfig themselves.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
# Spoken prompts need espeak-ng (without it mkprompts makes tones); captures open in tshark.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS espeak-ng)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "tshark | wireshark")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "post-update setup of the in-car unit, run on Linux
The setup library of the unit's software update (libtovrel.so) with the
programs around it: tovrel-install (the whole post-update flow), evmd (the
event manager bus daemon, also as a systemd user service started by its
socket), evmspy (the bus monitor and recorder), evmreplay (publishes a
recorded capture), imsim (the interaction-manager peer) and mkprompts (the
prompt set). The platform layer provides the unit's OS services for real;
a Wireshark dissector decodes the bus captures.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME tovrel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "tovrel (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "tovrel framework and platform layer: development files
The headers of the framework (strings, containers, logging, the bus's
message accessors) and of the platform layer, the framework and the WAV
reader as static libraries, and the files through which CMake
(find_package(tovrel CONFIG)) and pkg-config (tovrel) find them.")

include(CPack)
