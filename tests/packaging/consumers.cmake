# One step of the packaging tests (see CMakeLists.txt), run as cmake -DSTEP=... -P consumers.cmake.
cmake_minimum_required(VERSION 3.25)

set(expected_output "consumer record 7 of 9\n")
set(expected_record "consumer: consumer record 7 of 9")
set(flags)
if(SANITIZE)
  # The libraries of this build are instrumented; so must the program that loads them be. The
  # framework has no run-time type information, which UBSan's vptr check needs (README).
  set(flags "-fsanitize=${SANITIZE}")
  if(",${SANITIZE}," MATCHES ",undefined,")
    string(APPEND flags " -fno-sanitize=vptr")
  endif()
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
  set(run_err "${err}" PARENT_SCOPE)
endfunction()

# Runs the consumer program (finding the platform library through its run path, or through
# LD_LIBRARY_PATH=ARGV1) and checks what it printed and logged.
function(check_consumer program)
  set(environment)
  if(ARGC GREATER 1)
    set(environment "LD_LIBRARY_PATH=${ARGV1}")
  endif()
  run(${CMAKE_COMMAND} -E env ${environment} ${program})
  if(NOT run_out STREQUAL expected_output)
    message(FATAL_ERROR "${program} printed '${run_out}', not '${expected_output}'")
  endif()
  string(FIND "${run_err}" "${expected_record}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${program} logged no '${expected_record}':\n${run_err}")
  endif()
endfunction()

function(configure_and_build source binary)
  file(REMOVE_RECURSE ${binary})
  run(${CMAKE_COMMAND} -S ${source} -B ${binary} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_TYPE=Debug
    "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}" ${ARGN})
  run(${CMAKE_COMMAND} --build ${binary} -j 4)
endfunction()

set(consumer_source ${TOVREL_SOURCE_DIR}/tests/packaging/consumer)
if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX} ${WORK}/state)
  run(${CMAKE_COMMAND} --install ${TOVREL_BUILD_DIR} --prefix ${PREFIX})
  # What a consumer needs is there, and nothing of the seams unless asked for.
  foreach(file
      ${LIBDIR}/cmake/tovrel/tovrelConfig.cmake ${LIBDIR}/cmake/tovrel/tovrelConfigVersion.cmake
      ${LIBDIR}/cmake/tovrel/tovrelTargets.cmake ${LIBDIR}/pkgconfig/tovrel.pc
      ${LIBDIR}/libtovrel_framework.a ${LIBDIR}/libtovrel_platform.so ${LIBDIR}/tovrel/libtovrel.so
      include/tovrel/core/string/cstringex.h include/tovrel/platform/types.h
      include/tovrel/platform/wavreader.h bin/evmd bin/tovrel-install
      share/systemd/user/evmd.socket share/systemd/user/evmd.service
      share/bash-completion/completions/evmd share/bash-completion/completions/tovrel-install
      ${LIBDIR}/wireshark/plugins/tovrel-evm.lua)
    if(NOT EXISTS ${PREFIX}/${file})
      message(FATAL_ERROR "cmake --install put no ${file}")
    endif()
  endforeach()
  foreach(file include/tovrel/platform/host.h include/tovrel/seams ${LIBDIR}/libtovrel_evmd.a)
    if(EXISTS ${PREFIX}/${file})
      message(FATAL_ERROR "cmake --install put ${file}, which only the Seams component holds")
    endif()
  endforeach()
  # The service starts the daemon of this prefix.
  file(STRINGS ${PREFIX}/share/systemd/user/evmd.service exec_start REGEX "^ExecStart=")
  if(NOT exec_start STREQUAL "ExecStart=${PREFIX}/bin/evmd")
    message(FATAL_ERROR "evmd.service starts '${exec_start}', not ${PREFIX}/bin/evmd")
  endif()
  # The installed programs find the platform library by themselves.
  run(${PREFIX}/bin/evmd --version)
  # Nothing installed names the build tree: the programs find what they use from their own
  # folder, and neither the pages nor the package files point back. (The prefix lies in the build
  # tree here; its own path, which the service names, is not the build tree's.)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false ${PREFIX}/*)
  foreach(file ${installed})
    file(STRINGS ${file} texts)
    string(REPLACE "${PREFIX}" "" texts "${texts}")
    string(FIND "${texts}" "${TOVREL_BUILD_DIR}" named)
    if(NOT named EQUAL -1)
      message(FATAL_ERROR "${file} names the build tree ${TOVREL_BUILD_DIR}")
    endif()
  endforeach()
  # The manual pages (installed compressed; read here as the build made them) state the defaults
  # of an installed program: the socket of the user's session, the user's own unit root.
  file(GLOB pages ${TOVREL_BUILD_DIR}/man/*.1)
  foreach(page ${pages})
    file(READ ${page} text)
    foreach(wrong "${TOVREL_BUILD_DIR}" "${TOVREL_SOURCE_DIR}" "build tree")
      string(FIND "${text}" "${wrong}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${page} names ${wrong}")
      endif()
    endforeach()
    # The builder's own socket (/tmp/tovrel-UID with a number) is no one else's default.
    string(REGEX MATCH "/tmp/tovrel-[0-9]+" builders "${text}")
    if(builders)
      message(FATAL_ERROR "${page} names the builder's socket folder ${builders}")
    endif()
  endforeach()
  if(pages)
    file(READ ${TOVREL_BUILD_DIR}/man/evmd.1 text)
    string(REGEX MATCH "default:[^)]*[$]XDG_RUNTIME_DIR/tovrel/evm[.]sock" socket "${text}")
    file(READ ${TOVREL_BUILD_DIR}/man/tovrel-install.1 text)
    string(REGEX MATCH "default:[^)]*[$]XDG_STATE_HOME/tovrel/unit\\\\?-root" root "${text}")
    if(NOT socket OR NOT root)
      message(FATAL_ERROR "the pages do not state the installed defaults")
    endif()
  endif()
  # The installed installer loads the setup library of its own prefix and starts the prefix's
  # imsim and mkprompts: the whole flow from the prefix, into a unit root of the user's own.
  run(${CMAKE_COMMAND} -E env XDG_STATE_HOME=${WORK}/state ${PREFIX}/bin/tovrel-install
    --audio=null --language=ENU)
  string(FIND "${run_out}" "tovrel-install: loading ${PREFIX}/${LIBDIR}/tovrel/libtovrel.so\n" loaded)
  string(FIND "${run_out}" "-> ${WORK}/state/tovrel/unit-root/UserData/Tovrel/ENU_99054.wav" played)
  if(loaded EQUAL -1 OR played EQUAL -1)
    message(FATAL_ERROR "the installed tovrel-install did not run from ${PREFIX}:\n${run_out}\n${run_err}")
  endif()
elseif(STEP STREQUAL "find_package")
  configure_and_build(${consumer_source} ${WORK}/find_package "-DCMAKE_PREFIX_PATH=${PREFIX}")
  check_consumer(${WORK}/find_package/consumer)
elseif(STEP STREQUAL "pkg_config")
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs tovrel)
  string(STRIP "${run_out}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(sanitize_flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY ${WORK}/pkg_config)
  run(${CXX} -std=c++17 ${sanitize_flags} ${consumer_source}/main.cpp ${pc_flags}
    -o ${WORK}/pkg_config/consumer)
  check_consumer(${WORK}/pkg_config/consumer ${PREFIX}/${LIBDIR})
elseif(STEP STREQUAL "no_runtime")
  # Built as the pkg_config step builds; without the runtime it says so once, first.
  find_program(PKG_CONFIG pkg-config REQUIRED)
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs tovrel)
  string(STRIP "${run_out}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(sanitize_flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY ${WORK}/no_runtime)
  run(${CXX} -std=c++17 ${sanitize_flags} ${TOVREL_SOURCE_DIR}/tests/packaging/noruntime/main.cpp
    ${pc_flags} -o ${WORK}/no_runtime/noruntime)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${PREFIX}/${LIBDIR} ${WORK}/no_runtime/noruntime)
  set(line "core::crt: the framework is used before its runtime started: call core::crt::initialise() first (or hold a core::crt::Runtime)")
  string(STRIP "${run_err}" err)
  string(FIND "${err}" "${line}" first)
  string(FIND "${err}" "${line}" last REVERSE)
  string(FIND "${err}" "CORE_ASSERT COND 'pStringMgr != 0' failed" report)
  if(NOT first EQUAL 0 OR NOT last EQUAL 0 OR report EQUAL -1)
    message(FATAL_ERROR "without the runtime the program did not say so once, first:\n${run_err}")
  endif()
elseif(STEP STREQUAL "subproject")
  # The tree builds its own libraries here, without this build's sanitizers.
  set(flags "")
  configure_and_build(${TOVREL_SOURCE_DIR}/tests/packaging/subproject ${WORK}/subproject
    "-DTOVREL_SOURCE_DIR=${TOVREL_SOURCE_DIR}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
  check_consumer(${WORK}/subproject/consumer)
else()
  message(FATAL_ERROR "unknown step '${STEP}'")
endif()
