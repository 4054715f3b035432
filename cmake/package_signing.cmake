# Included by the CPack scripts of the Windows build: signs a file of the
# release (quorvel.exe, the MSI) with Authenticode when a code-signing
# certificate and its key are given, each by its build setting
# (QUORVEL_SIGNING_CERTIFICATE, QUORVEL_SIGNING_KEY) or else by the
# environment variable of the same name when packing; a password-protected
# key's password comes from QUORVEL_SIGNING_KEY_PASSWORD in the environment
# only (a build setting would keep it in CMakeCache.txt). Without either,
# nothing is signed. cmake/sign_release_file.py does the signing.

# Signs `file` in place, or stops the packing with the reason it cannot,
# removing `file`, its .sha256 and the other packages named after it.
function(quorvel_sign_release_file file)
  foreach(what CERTIFICATE KEY)
    set(${what} "${CPACK_QUORVEL_SIGNING_${what}}")
    if("${${what}}" STREQUAL "")
      set(${what} "$ENV{QUORVEL_SIGNING_${what}}")
    endif()
  endforeach()
  if("${CERTIFICATE}" STREQUAL "" AND "${KEY}" STREQUAL "")
    return()
  endif()
  foreach(what CERTIFICATE KEY)
    if("${${what}}" STREQUAL "")
      message(FATAL_ERROR "signing: QUORVEL_SIGNING_CERTIFICATE and QUORVEL_SIGNING_KEY go "
        "together, and only one of them is given")
    elseif(NOT IS_ABSOLUTE "${${what}}")
      # Packing runs in the build directory, not where the setting was typed.
      message(FATAL_ERROR "signing: QUORVEL_SIGNING_${what} must be an absolute path "
        "(it is ${${what}})")
    endif()
  endforeach()
  if(NOT CPACK_QUORVEL_PYTHON)
    message(FATAL_ERROR "signing: python3 is needed to sign ${file}")
  endif()
  execute_process(
    COMMAND "${CPACK_QUORVEL_PYTHON}" "${CPACK_QUORVEL_SIGNING_SCRIPT}"
      --osslsigncode "${CPACK_QUORVEL_OSSLSIGNCODE}" --certificate "${CERTIFICATE}"
      --key "${KEY}" --time "$ENV{SOURCE_DATE_EPOCH}" --description "${CPACK_PACKAGE_NAME}"
      "${file}"
    RESULT_VARIABLE rc ERROR_VARIABLE said ERROR_STRIP_TRAILING_WHITESPACE)
  # A file that could not be signed goes, with its checksum and the packages
  # made before it: nothing of a release that was to be signed is left.
  if(NOT rc EQUAL 0)
    file(REMOVE "${file}" "${file}.sha256" ${ARGN})
    message(FATAL_ERROR "${said}")
  endif()
  cmake_path(GET file FILENAME name)
  message(STATUS "signed ${name} with ${CERTIFICATE}")
endfunction()
