# Read by cpack when it makes the package: the maintainer is taken from
# DEBFULLNAME and DEBEMAIL (or EMAIL), as Debian's own tools take them; a
# DEBEMAIL of the form "Name <address>" brings its name. Without an address
# the package keeps the project's, CPACK_PACKAGE_CONTACT.
set(tarvo_email "$ENV{DEBEMAIL}")
if(tarvo_email STREQUAL "")
  set(tarvo_email "$ENV{EMAIL}")
endif()
if(NOT tarvo_email STREQUAL "")
  set(tarvo_name "Tarvo16 developers")
  if(tarvo_email MATCHES "^(.*[^ ]) *<(.+)>$")
    set(tarvo_name "${CMAKE_MATCH_1}")
    set(tarvo_email "${CMAKE_MATCH_2}")
  endif()
  if(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(tarvo_name "$ENV{DEBFULLNAME}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${tarvo_name} <${tarvo_email}>")
endif()
