# Run by cpack once it has installed what a package holds into its staging
# directory (CPACK_PRE_BUILD_SCRIPTS).
#
# On Windows, the staged copy of quorvel.exe is signed when a certificate is
# given: the ZIP and the MSI then hold the signed program, and the one the
# tests run stays as built.
if(CPACK_QUORVEL_SIGNING_SCRIPT)
  include("${CMAKE_CURRENT_LIST_DIR}/package_signing.cmake")
  quorvel_sign_release_file("${CPACK_TEMPORARY_DIRECTORY}/quorvel.exe")
endif()

# The modes there, which the package records, must not depend on the
# packer's umask. Directories and executable files get 755, other files 644.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK "${entry}")
    continue()
  elseif(IS_DIRECTORY "${entry}")
    set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
    if(not_executable)
      set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    else()
      set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
        WORLD_EXECUTE)
    endif()
  endif()
  file(CHMOD "${entry}" PERMISSIONS ${mode})
endforeach()
