# The flags of the tree's own targets, as two INTERFACE targets that the targets link privately
# (so that they reach no consumer of the installed or embedded libraries):
# - tovrel_build_flags: warnings, the language standard's form, code generation, on every target;
# - tovrel_library_flags: what library code (platform layer, framework, setup library) adds: no
#   exceptions.

add_library(tovrel_build_flags INTERFACE)
target_compile_features(tovrel_build_flags INTERFACE cxx_std_17)
target_compile_options(tovrel_build_flags INTERFACE
  -Wall -Wextra $<$<BOOL:${TOVREL_WERROR}>:-Werror>
  # Log records and assertion texts name source files relative to the tree.
  "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/="
  # The debug information names the sources by their own paths; the folder they were compiled
  # in (the build tree) is left out of it, so that nothing installed names the build tree.
  "-fdebug-prefix-map=${PROJECT_BINARY_DIR}=.")
# 64-bit file offsets and times on 32-bit targets too (the unit's ARM): without them readdir
# fails on ext4's 64-bit directory cookies, stat on large files, and times end in 2038. No public
# header carries an off_t or a time_t, so this is the tree's own choice, not its consumers'.
target_compile_definitions(tovrel_build_flags INTERFACE _FILE_OFFSET_BITS=64 _TIME_BITS=64)

# x86-64 only, off by default: no jump crosses or ends on a 32-byte boundary (docs/PERFORMANCE.md).
if(TOVREL_ALIGN_BRANCHES AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  include(CheckCXXCompilerFlag)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(TOVREL_ALIGN_BRANCHES_FLAG -mbranches-within-32B-boundaries)
  else()
    set(TOVREL_ALIGN_BRANCHES_FLAG -Wa,-mbranches-within-32B-boundaries)
  endif()
  check_cxx_compiler_flag(${TOVREL_ALIGN_BRANCHES_FLAG} TOVREL_HAVE_ALIGN_BRANCHES)
  if(TOVREL_HAVE_ALIGN_BRANCHES)
    target_compile_options(tovrel_build_flags INTERFACE ${TOVREL_ALIGN_BRANCHES_FLAG})
  endif()
endif()

add_library(tovrel_library_flags INTERFACE)
# Unwind tables all the same: on ARM the call-stack snapshot walks them, and code without
# exceptions gets none there by default.
target_compile_options(tovrel_library_flags INTERFACE -fno-exceptions -funwind-tables)

# The tree's own targets call this right after they are defined, so that each target's own
# CMakeLists shows its flags:
#   tovrel_target_flags(<target> [LIBRARY] [NO_RTTI_INTERFACE])
# - every target: the build flags, the standard without extensions, position-independent code
#   (the static libraries go into shared ones);
# - LIBRARY: library code's flags too (no exceptions);
# - NO_RTTI_INTERFACE: the target's consumers are built without run-time type information as
#   well, for a target that only the tree itself uses. The tree's code has no run-time type
#   information; what is installed or exported imposes no such flag on its consumers, which keep
#   their own setting (the README says what a class of theirs that derives from a framework
#   class, and UBSan's vptr check, need).
set(TOVREL_NO_RTTI -fno-rtti)
target_compile_options(tovrel_build_flags INTERFACE ${TOVREL_NO_RTTI})
function(tovrel_target_flags target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LIBRARY;NO_RTTI_INTERFACE" "" "")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    if(arg_NO_RTTI_INTERFACE)
      target_compile_options(${target} INTERFACE ${TOVREL_NO_RTTI})
    endif()
    return()
  endif()
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:tovrel_build_flags>)
  if(arg_LIBRARY)
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:tovrel_library_flags>)
  endif()
  if(arg_NO_RTTI_INTERFACE)
    target_compile_options(${target} INTERFACE ${TOVREL_NO_RTTI})
  endif()
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
endfunction()
