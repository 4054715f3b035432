# Records what quorvel is built from, at every build. Run in script mode:
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DOUTPUT_DIR=... [-DSTAMPED_VERSION=v0.3.1]
#         [-DGIT_EXECUTABLE=/usr/bin/git] [-DWINDOWS_RESOURCES=ON -DPUBLISHER=...
#         -DCOPYRIGHT=...] -P build_info.cmake
#
# Writes into OUTPUT_DIR, each file only when its content changes, so that a
# build recompiles only what really changed:
#   build_info.cpp    the stamped version and the build information
#   version.txt       the version the program will report (for package names)
#   source_date_epoch.txt   the time the sources are from, in seconds since
#                     1970, for every time stamp a release carries: the
#                     SOURCE_DATE_EPOCH variable when set, else the commit's
#                     time (in an archive, VERSION's second line)
#   quorvel.rc, quorvel.manifest   the Windows resources (with WINDOWS_RESOURCES),
#                     naming the publisher and the licence's copyright line
#
# Build information: the main version is "(devel)", except in a release source
# archive, whose VERSION file `git archive` fills in from the release tag. When
# SOURCE_DIR is the top of a git checkout, vcs.revision is HEAD and vcs.modified
# tells whether the working tree differs from it (files under BINARY_DIR aside).
cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR BINARY_DIR OUTPUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_info.cmake: ${var} is not set")
  endif()
endforeach()

if(NOT DEFINED STAMPED_VERSION)
  set(STAMPED_VERSION "")
endif()

# Version texts end up inside C++ and resource-script string literals; keeping
# them to these characters means they never need escaping.
set(version_chars "^[0-9A-Za-z._+~-]*$")
if(NOT STAMPED_VERSION MATCHES "${version_chars}")
  message(FATAL_ERROR "QUORVEL_VERSION \"${STAMPED_VERSION}\" may only contain letters, digits and . _ + ~ -")
endif()

# Writes `content` to `path` unless the file already holds exactly that.
function(write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# --- git ---------------------------------------------------------------------
set(revision "")
set(commit_time "")
set(modified "")
set(checkout FALSE)
# Variables a calling git hook may have set would point git elsewhere.
foreach(var GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_COMMON_DIR)
  unset(ENV{${var}})
endforeach()
if(GIT_EXECUTABLE AND EXISTS "${GIT_EXECUTABLE}")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
    RESULT_VARIABLE rc OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" src)
    # Only the project's own checkout counts, not one the sources sit inside.
    if(top STREQUAL src)
      set(checkout TRUE)
    endif()
  endif()
endif()
if(checkout)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --verify -q HEAD
    RESULT_VARIABLE rc OUTPUT_VARIABLE head ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    set(revision "${head}")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" show -s --format=%ct HEAD
      RESULT_VARIABLE rc OUTPUT_VARIABLE commit_time ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    # The build directory may sit in the tree without being ignored.
    set(pathspec .)
    file(REAL_PATH "${BINARY_DIR}" bin)
    file(RELATIVE_PATH rel "${src}" "${bin}")
    if(NOT "${rel}" STREQUAL "" AND NOT rel MATCHES "^\\.\\./" AND NOT IS_ABSOLUTE "${rel}")
      list(APPEND pathspec ":(exclude)${rel}")
    endif()
    # No optional locks: a build must not race the user's own git commands.
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" --no-optional-locks -C "${SOURCE_DIR}" status --porcelain
        -- ${pathspec}
      RESULT_VARIABLE rc OUTPUT_VARIABLE changes ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(revision "")
    elseif(changes STREQUAL "")
      set(modified false)
    else()
      set(modified true)
    endif()
  endif()
endif()

# --- main version ------------------------------------------------------------
set(main_version "(devel)")
if(NOT checkout AND EXISTS "${SOURCE_DIR}/VERSION")
  file(STRINGS "${SOURCE_DIR}/VERSION" lines LIMIT_COUNT 2)
  list(GET lines 0 archived)
  string(STRIP "${archived}" archived)
  list(LENGTH lines count)
  if(count GREATER 1)
    list(GET lines 1 archived_time)
    string(STRIP "${archived_time}" archived_time)
    if(archived_time MATCHES "^[0-9]+$")
      set(commit_time "${archived_time}")
    endif()
  endif()
  # In a checkout, or an archive made without substitution, the file still
  # holds its placeholder.
  if(archived MATCHES "^\\$Format:" OR "${archived}" STREQUAL "")
    # developer build
  elseif(archived MATCHES "${version_chars}")
    set(main_version "${archived}")
  else()
    message(WARNING "VERSION holds \"${archived}\", which is not a version; building as (devel)")
  endif()
endif()

# --- the version the program reports -----------------------------------------
# The same rules as resolveVersion in src/cmd/version.cpp, for the resources
# and package names, which are made before the program exists.
if(NOT "${STAMPED_VERSION}" STREQUAL "")
  set(resolved "${STAMPED_VERSION}")
elseif(NOT "${main_version}" STREQUAL "(devel)")
  set(resolved "${main_version}")
elseif(NOT "${revision}" STREQUAL "")
  string(SUBSTRING "${revision}" 0 7 short)
  set(resolved "g${short}")
  if("${modified}" STREQUAL "true")
    string(APPEND resolved "-dirty")
  endif()
else()
  set(resolved "dev")
endif()

# --- the time of the sources -------------------------------------------------
# Builds of the same sources must give the same bytes, so no time stamp comes
# from the clock. Without a commit to go by: 1980-01-01, the earliest time a
# ZIP archive can hold.
if("$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(commit_time MATCHES "^[0-9]+$")
  set(epoch "${commit_time}")
else()
  set(epoch 315532800)
endif()

# --- outputs -----------------------------------------------------------------
set(settings "")
if(NOT "${revision}" STREQUAL "")
  string(APPEND settings "      {\"vcs.revision\", \"${revision}\"},\n")
  string(APPEND settings "      {\"vcs.modified\", \"${modified}\"},\n")
endif()
write_if_changed("${OUTPUT_DIR}/build_info.cpp" "\
// Generated at build time by cmake/build_info.cmake from the build's settings
// and the source checkout. Do not edit.
#include \"cmd/version.h\"

namespace quorvel::cmd {

const std::string_view version = \"${STAMPED_VERSION}\";

std::optional<BuildInfo> ReadBuildInfo() {
  return BuildInfo{\"${main_version}\", {
${settings}  }};
}

}  // namespace quorvel::cmd
")
write_if_changed("${OUTPUT_DIR}/version.txt" "${resolved}\n")
write_if_changed("${OUTPUT_DIR}/source_date_epoch.txt" "${epoch}\n")

if(WINDOWS_RESOURCES)
  # Windows shows four numbers as the file version: those of a vX.Y.Z version
  # (any pre-release or build suffix aside), else zeros.
  set(QUORVEL_VERSION_NUMBERS 0,0,0,0)
  set(QUORVEL_VERSION_DOTTED 0.0.0.0)
  if(resolved MATCHES "^v?([0-9]+)\\.([0-9]+)\\.([0-9]+)([-+].*)?$")
    set(major "${CMAKE_MATCH_1}")
    set(minor "${CMAKE_MATCH_2}")
    set(patch "${CMAKE_MATCH_3}")
    if(major LESS_EQUAL 65535 AND minor LESS_EQUAL 65535 AND patch LESS_EQUAL 65535)
      # Drop leading zeros: the resource compiler reads 010 as octal.
      math(EXPR major "${major}")
      math(EXPR minor "${minor}")
      math(EXPR patch "${patch}")
      set(QUORVEL_VERSION_NUMBERS "${major},${minor},${patch},0")
      set(QUORVEL_VERSION_DOTTED "${major}.${minor}.${patch}.0")
    endif()
  endif()
  set(QUORVEL_VERSION_TEXT "${resolved}")
  set(QUORVEL_PUBLISHER "${PUBLISHER}")
  set(QUORVEL_COPYRIGHT "${COPYRIGHT}")
  set(QUORVEL_MANIFEST "${OUTPUT_DIR}/quorvel.manifest")
  foreach(name quorvel.rc quorvel.manifest)
    file(READ "${SOURCE_DIR}/src/${name}.in" template)
    string(CONFIGURE "${template}" content @ONLY)
    write_if_changed("${OUTPUT_DIR}/${name}" "${content}")
  endforeach()
endif()
