# Read by cpack: names the package after the version that the build recorded,
# e.g. quorvel-v0.3.1-windows-x86_64.zip, and dates every file in it at the
# time of the sources, so that packing the same build again, anywhere, gives
# the same bytes.
if(EXISTS "${CPACK_QUORVEL_VERSION_FILE}")
  file(STRINGS "${CPACK_QUORVEL_VERSION_FILE}" quorvel_version LIMIT_COUNT 1)
else()
  set(quorvel_version dev)
endif()
set(CPACK_PACKAGE_VERSION "${quorvel_version}")
set(CPACK_PACKAGE_FILE_NAME "quorvel-${quorvel_version}-${CPACK_SYSTEM_NAME}")

# CPack's archives take their times from this variable.
if(EXISTS "${CPACK_QUORVEL_EPOCH_FILE}")
  file(STRINGS "${CPACK_QUORVEL_EPOCH_FILE}" quorvel_epoch LIMIT_COUNT 1)
  set(ENV{SOURCE_DATE_EPOCH} "${quorvel_epoch}")
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  include("${CMAKE_CURRENT_LIST_DIR}/debian_version.cmake")
  quorvel_debian_version(deb_version "${quorvel_version}")
  set(CPACK_DEBIAN_PACKAGE_VERSION "${deb_version}")
  set(CPACK_DEBIAN_FILE_NAME "quorvel_${deb_version}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
endif()
