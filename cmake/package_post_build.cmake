# Run by cpack after it has written the packages (CPACK_POST_BUILD_SCRIPTS),
# before it copies them out and writes their checksums; then the Windows
# installer is made beside them (below). CPack's ZIP lists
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
    # ---- After the MSI is written: sign it, then make the package managers'
    # manifests from the finished files. A step that changes the MSI writes
    # its .sha256 again: windows_installer.py --checksum "${msi}". ----
  endif()
endif()
