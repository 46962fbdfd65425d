# One manual page from a program's --help and its include file, run at build time as
#   cmake -DHELP2MAN=... -DPROGRAM=... -DINCLUDE=<program>.h2m -DVERSION=... -DOUTPUT=... -P
# help2man makes NAME (from the include file), SYNOPSIS ("Usage:"), DESCRIPTION and OPTIONS
# ("Options:") from --help, and takes ENVIRONMENT, FILES, EXAMPLES and SEE ALSO from the include
# file. The "Exit status:" list of --help, which help2man would make a subsection, becomes the
# EXIT STATUS section, so that the statuses are written once, in --help.
cmake_minimum_required(VERSION 3.25)

# The sanitizers' leak report at the end of --help would only be noise here.
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --include=${INCLUDE}
    --version-string=${VERSION} --output=${OUTPUT}.new ${PROGRAM}
  RESULT_VARIABLE failed ERROR_VARIABLE error)
if(failed)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${error}")
endif()
file(READ ${OUTPUT}.new page)
file(REMOVE ${OUTPUT}.new)
string(FIND "${page}" ".SS \"Exit status:\"\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} --help has no \"Exit status:\" list")
endif()
string(REPLACE ".SS \"Exit status:\"\n" ".SH \"EXIT STATUS\"\n" page "${page}")
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS "\"EXIT STATUS\"" ENVIRONMENT FILES EXAMPLES
    "\"SEE ALSO\"")
  string(FIND "${page}" "\n.SH ${section}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the page of ${PROGRAM} has no ${section} section")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${page}")
