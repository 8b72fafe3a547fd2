# Run by CPack after it made the .deb (CPACK_POST_BUILD_SCRIPTS, cmake/Packaging.cmake).
# CPack's DEB generator always adds postinst and postrm scripts that run ldconfig when
# a package holds libraries in /usr/lib. With a postrm, `dpkg -r` leaves the package known
# to dpkg (state config-files, its postrm kept for a purge) although no file of it is
# left. The package's ldconfig trigger does the same work, so the scripts are dropped and
# the package is rebuilt from its own unpacked tree.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
