# Writes the Linux build's documents with the built program. Run in script
# mode at build time:
#   cmake -DPROGRAM=.../quorvel -DMANUAL_PAGE=.../manual_page
#         -DGENERATED_DIR=... -DOUTPUT_DIR=... -DGZIP=/usr/bin/gzip -P linux_docs.cmake
#
# Into OUTPUT_DIR:
#   quorvel.bash, _quorvel, quorvel.fish   what `quorvel completion bash|zsh|fish` writes
#   quorvel.1, quorvel.1.gz   the manual page, dated at the time of the sources
#                             (GENERATED_DIR/source_date_epoch.txt) and showing
#                             the version the program reports
#   changelog.gz              the Debian package's change log: one entry, for
#                             this version, at that time
cmake_minimum_required(VERSION 3.25)

foreach(var PROGRAM MANUAL_PAGE GENERATED_DIR OUTPUT_DIR GZIP MAINTAINER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "linux_docs.cmake: ${var} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY "${OUTPUT_DIR}")

# The user's settings must not reach the scripts.
unset(ENV{QUORVEL_BACKEND})
unset(ENV{QUORVEL_COMPLETION_DESCRIPTIONS})
foreach(shell_file bash:quorvel.bash zsh:_quorvel fish:quorvel.fish)
  string(REPLACE ":" ";" shell_file "${shell_file}")
  list(GET shell_file 0 shell)
  list(GET shell_file 1 name)
  execute_process(COMMAND "${PROGRAM}" completion "${shell}"
    OUTPUT_FILE "${OUTPUT_DIR}/${name}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "quorvel completion ${shell} failed (${rc})")
  endif()
endforeach()

file(STRINGS "${GENERATED_DIR}/version.txt" version LIMIT_COUNT 1)
file(STRINGS "${GENERATED_DIR}/source_date_epoch.txt" epoch LIMIT_COUNT 1)
# string(TIMESTAMP) gives the time this variable holds.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP date "%Y-%m-%d" UTC)
execute_process(COMMAND "${MANUAL_PAGE}" "${version}" "${date}"
  OUTPUT_FILE "${OUTPUT_DIR}/quorvel.1" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "manual_page failed (${rc})")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/debian_version.cmake")
quorvel_debian_version(deb_version "${version}")
string(TIMESTAMP changed "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${OUTPUT_DIR}/changelog" "\
quorvel (${deb_version}) unstable; urgency=medium

  * quorvel ${version}.

 -- ${MAINTAINER}  ${changed}
")

# -n: no name or time inside the compressed files.
foreach(name quorvel.1 changelog)
  execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT_DIR}/${name}"
    OUTPUT_FILE "${OUTPUT_DIR}/${name}.gz" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed (${rc})")
  endif()
endforeach()
