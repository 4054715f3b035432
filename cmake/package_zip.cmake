# Run by cpack after it has written the packages (CPACK_POST_BUILD_SCRIPTS),
# before it copies them out and writes their checksums: writes each ZIP again
# in a fixed form (cmake/reproducible_zip.py).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  if(NOT CPACK_QUORVEL_PYTHON)
    message(FATAL_ERROR "python3 is needed to write ${package} reproducibly")
  endif()
  execute_process(COMMAND "${CPACK_QUORVEL_PYTHON}" "${CPACK_QUORVEL_ZIP_SCRIPT}" "${package}"
    "$ENV{SOURCE_DATE_EPOCH}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not rewrite ${package}")
  endif()
endforeach()
