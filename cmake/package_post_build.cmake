# Run by cpack after it has written the packages (CPACK_POST_BUILD_SCRIPTS),
# before it copies them out and writes their checksums. CPack's ZIP lists
# files in the order the file system gives them and records the packer's user
# and time zone, and its Debian package records the umask in its members'
# modes: each is written again in a fixed form (cmake/reproducible_package.py).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    set(how zip "${package}" "$ENV{SOURCE_DATE_EPOCH}")
  elseif(package MATCHES "\\.deb$")
    set(how deb "${package}")
  else()
    continue()
  endif()
  if(NOT CPACK_QUORVEL_PYTHON)
    message(FATAL_ERROR "python3 is needed to write ${package} reproducibly")
  endif()
  execute_process(COMMAND "${CPACK_QUORVEL_PYTHON}" "${CPACK_QUORVEL_PACKAGE_SCRIPT}" ${how}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not rewrite ${package}")
  endif()
endforeach()

# The package managers' manifests of a Windows release, from the finished ZIP.
if(CPACK_QUORVEL_MANIFESTS_SCRIPT)
  list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.zip$")
  if(CPACK_PACKAGE_FILES)
    include("${CMAKE_CURRENT_LIST_DIR}/package_manifests.cmake")
    quorvel_write_manifests("${CPACK_PACKAGE_FILES}" "")
  endif()
endif()
