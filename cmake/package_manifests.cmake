# Included by the CPack scripts of the Windows build: writes the winget and
# scoop manifests of the release (cmake/release_manifests.py) beside the
# packages, in manifests/, from the finished (and signed) ZIP and MSI. They
# name the files at QUORVEL_RELEASE_URL; until that is set, they are made and
# valid but point nowhere, and the build says so in one line.

# `zip` and `msi` are the finished packages.
function(quorvel_write_manifests zip msi)
  # Only what this release writes: no manifest of an earlier one stays.
  if(NOT CPACK_QUORVEL_PYTHON)
    message(FATAL_ERROR "manifests: python3 is needed to write the package managers' manifests")
  endif()
  set(out "${CPACK_OUTPUT_FILE_PREFIX}/manifests")
  file(REMOVE_RECURSE "${out}")
  execute_process(
    COMMAND "${CPACK_QUORVEL_PYTHON}" "${CPACK_QUORVEL_MANIFESTS_SCRIPT}"
      --version "${CPACK_PACKAGE_VERSION}" --base-url "${CPACK_QUORVEL_RELEASE_URL}"
      --publisher "${CPACK_PACKAGE_VENDOR}" --description "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}"
      --license "${CPACK_QUORVEL_LICENSE}" --epoch "$ENV{SOURCE_DATE_EPOCH}" --zip "${zip}"
      --msi "${msi}" --msiinfo "${CPACK_QUORVEL_MSIINFO}" --out "${out}"
    RESULT_VARIABLE rc ERROR_VARIABLE said ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${said}")
  endif()
  if(CPACK_QUORVEL_RELEASE_URL STREQUAL CPACK_QUORVEL_UNPUBLISHED_URL)
    message(STATUS "manifests: written to ${out}, but not publishable until "
      "QUORVEL_RELEASE_URL names where the releases are published")
  else()
    message(STATUS "manifests: written to ${out}")
  endif()
endfunction()
