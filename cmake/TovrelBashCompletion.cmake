# Run as a script (cmake -P) at build time: writes the bash completion that a host program makes
# from its own option table (PROGRAM --completion=bash) to OUTPUT. PROGRAM may be a list: an
# emulator and its arguments in front of the program of a cross build.
if(NOT PROGRAM OR NOT OUTPUT)
  message(FATAL_ERROR "TovrelBashCompletion.cmake needs -DPROGRAM=... -DOUTPUT=...")
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
# The sanitizers' leak report at the program's end would only be noise here.
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND ${PROGRAM} --completion=bash
  OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "cannot make ${OUTPUT}: ${failed} ${errors}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
