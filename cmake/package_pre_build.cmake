# Run by cpack once it has installed what a package holds into its staging
# directory (CPACK_PRE_BUILD_SCRIPTS): the modes there, which the package
# records, must not depend on the packer's umask. Directories and executable
# files get 755, other files 644.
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
