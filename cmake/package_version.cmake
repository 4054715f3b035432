# Read by cpack: names the package after the version that the build recorded,
# e.g. quorvel-v0.3.1-windows-x86_64.zip.
if(EXISTS "${CPACK_QUORVEL_VERSION_FILE}")
  file(STRINGS "${CPACK_QUORVEL_VERSION_FILE}" quorvel_version LIMIT_COUNT 1)
else()
  set(quorvel_version dev)
endif()
set(CPACK_PACKAGE_VERSION "${quorvel_version}")
set(CPACK_PACKAGE_FILE_NAME "quorvel-${quorvel_version}-${CPACK_SYSTEM_NAME}")
