# Run by cpack after it has written the packages (CPACK_POST_BUILD_SCRIPTS),
# before it copies them out and writes their checksums; then the Windows
# installer is made beside them, signed, and the manifests written (below).
# CPack's ZIP lists files in the order the file system gives them and records
# the packer's user and time zone, and its Debian package records the umask in
# its members' modes: each is written again in a fixed form
# (cmake/reproducible_package.py).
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

# The Windows build's installer: after the ZIP, from the files staged for it
# (the same quorvel.exe), into the folder where cpack puts the ZIP, with its
# .sha256. A build whose version Windows Installer cannot order gets none, and
# one line says why (cmake/windows_installer.py).
if(CPACK_QUORVEL_INSTALLER_SCRIPT)
  set(staged "${CPACK_TEMPORARY_DIRECTORY}")
  set(msi "${CPACK_OUTPUT_FILE_PREFIX}/${CPACK_PACKAGE_FILE_NAME}.msi")
  execute_process(
    COMMAND "${CPACK_QUORVEL_PYTHON}" "${CPACK_QUORVEL_INSTALLER_SCRIPT}"
      --exe "${staged}/quorvel.exe" --doc "${staged}/README.md" --doc "${staged}/LICENSE"
      --version "${CPACK_PACKAGE_VERSION}" --publisher "${CPACK_PACKAGE_VENDOR}"
      --epoch "$ENV{SOURCE_DATE_EPOCH}" --output "${msi}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not make ${msi}")
  endif()

  if(EXISTS "${msi}")
    # Signed as the program was (package_pre_build.cmake), with its checksum
    # written again; then the package managers' manifests, which list the MSI
    # and the ZIP.
    include("${CMAKE_CURRENT_LIST_DIR}/package_signing.cmake")
    list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.zip$")
    quorvel_sign_release_file("${msi}" ${CPACK_PACKAGE_FILES})
    execute_process(
      COMMAND "${CPACK_QUORVEL_PYTHON}" "${CPACK_QUORVEL_INSTALLER_SCRIPT}" --checksum "${msi}"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not write ${msi}.sha256")
    endif()
    include("${CMAKE_CURRENT_LIST_DIR}/package_manifests.cmake")
    quorvel_write_manifests("${CPACK_PACKAGE_FILES}" "${msi}")
  else()
    file(REMOVE_RECURSE "${CPACK_OUTPUT_FILE_PREFIX}/manifests")
    message(STATUS "manifests: none, since they list the MSI")
  endif()
endif()
