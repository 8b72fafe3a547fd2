# The packages CPack makes from the install rules (cmake/Install.cmake):
#   Linux:   `cpack -G DEB` in build/release: quillora_<version>_amd64.deb, installed under
#            /usr; its dependencies come from dpkg-shlibdeps; it holds a shlibs file for
#            the hosts packaged against it and an ldconfig trigger, no maintainer scripts,
#            so that `dpkg -r` leaves nothing behind.
#   Windows: `cpack -G ZIP` in build/windows-release: quillora-sdk-<version>-windows-x64.zip
#            with one top folder. Its modules are stripped when linked (the release
#            link flags of the windows-release preset), before they are signed, so CPack
#            leaves them as they are.
# Read after cmake/Install.cmake.
include_guard(GLOBAL)

set(QUILLORA_PACKAGE_CONTACT "${QUILLORA_COMPANY_NAME}" CACHE STRING
    "The maintainer named by the packages")

set(CPACK_PACKAGE_NAME "quillora")
set(CPACK_PACKAGE_VENDOR "${QUILLORA_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${VELMARA_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Animation plug-ins: the Velmara SDK for hosts, the quillora program, the built-in plug-in")
set(CPACK_PACKAGE_CONTACT "${QUILLORA_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")

if(WIN32)
  set(CPACK_GENERATOR "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "quillora-sdk-${CPACK_PACKAGE_VERSION}-windows-x64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR "DEB")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
  set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
  set(CPACK_DEBIAN_PACKAGE_SECTION "libdevel")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The shlibs file for hosts packaged against Velmara, and an ldconfig trigger in place
  # of maintainer scripts (cmake/DebTriggersOnly.cmake takes out the ones CPack adds).
  set(quillora_deb_control "${PROJECT_BINARY_DIR}/sdk/deb")
  file(MAKE_DIRECTORY "${quillora_deb_control}")
  file(WRITE "${quillora_deb_control}/shlibs"
    "libVelmara ${VELMARA_ABI_MAJOR} ${CPACK_PACKAGE_NAME} (>= ${CPACK_PACKAGE_VERSION})\n")
  file(WRITE "${quillora_deb_control}/triggers" "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${quillora_deb_control}/shlibs;${quillora_deb_control}/triggers")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebTriggersOnly.cmake")
  set(CPACK_PACKAGE_DESCRIPTION "libVelmara.so.1 with its C and C++ headers, pkg-config \
file (velmara) and CMake package (find_package(Velmara), target Velmara::Velmara); the \
quillora program; the built-in animation plug-in Brindleway_16 in /usr/lib/quillora/plugins.")
endif()

include(CPack)
