# The Debian form of a version that quorvel reports, for its package. A
# Debian version starts with a digit: v0.3.1 is 0.3.1; a build between
# releases (g1a2b3c4, dev) sorts before every release as 0~g1a2b3c4; and "-",
# which would start a Debian revision, becomes "+" (v0.3.1-rc1 is 0.3.1+rc1).
function(quorvel_debian_version out version)
  if(version MATCHES "^v[0-9]")
    string(SUBSTRING "${version}" 1 -1 version)
  elseif(NOT version MATCHES "^[0-9]")
    set(version "0~${version}")
  endif()
  string(REPLACE "-" "+" version "${version}")
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
