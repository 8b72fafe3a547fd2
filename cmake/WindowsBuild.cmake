# The Windows cross build's additions to the project, read right after project()
# through CMAKE_PROJECT_Quillora_INCLUDE (set by the "windows" preset together with the
# toolchain file cmake/mingw-w64-x86_64.cmake). Nothing here runs in the Linux builds.
#
# What it arranges:
#  - DLLs are named as on Windows: Velmara.dll, Brindleway_16.dll (no "lib" prefix).
#  - Header-only and source-shipped dependencies from the build host (stb, nlohmann/json,
#    CLI11, the LZMA SDK sources) without putting the host's /usr/include on the target's
#    include path; zlib from the MinGW-w64 sysroot, linked statically.
#  - GoogleTest built for MinGW from the sources libgtest-dev ships.
#  - The packer, which runs on the build host: built for it by this build
#    (cmake/HostTools.cmake), as the imported executable quillora-pack.
#  - Tests run under Wine in a private prefix in the build tree (cmake/WindowsTestEnvironment.cmake).
#  - The Windows module helpers (cmake/WindowsModule.cmake) and signing (cmake/WindowsSigning.cmake).
include_guard(GLOBAL)

if(NOT WIN32 OR NOT CMAKE_CROSSCOMPILING)
  return()
endif()

set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")

# ---- Dependencies from the build host -------------------------------------------------
include("${CMAKE_CURRENT_LIST_DIR}/HostHeaders.cmake")
quillora_link_host_headers(quillora_host_headers)

find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_path(ZLIB_INCLUDE_DIR zlib.h REQUIRED)

# find_package() reads these before any other search, in Module mode too.
set(quillora_redirects "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}")
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${quillora_host_headers}")
endif()
file(WRITE "${quillora_redirects}/nlohmann_json-config.cmake"
  "# nlohmann/json is header-only; the target comes from cmake/WindowsBuild.cmake.\n")
file(WRITE "${quillora_redirects}/nlohmann_json-config-version.cmake"
  "set(PACKAGE_VERSION 3)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")

if(NOT DEFINED QUILLORA_TESTS OR QUILLORA_TESTS)  # the option is declared after project()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  file(WRITE "${quillora_redirects}/gtest-config.cmake"
    "# GoogleTest is built from /usr/src/googletest by cmake/WindowsBuild.cmake.\n")
  file(WRITE "${quillora_redirects}/gtest-config-version.cmake"
    "set(PACKAGE_VERSION 1.12.1)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  # The test executables are run for discovery at test time, under Wine, not while
  # building.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# ---- The packer, built for the build machine (cmake/HostTools.cmake) -----------------
include(${CMAKE_CURRENT_LIST_DIR}/HostTools.cmake)
# The native build itself, which some Windows tests compare against.
set(QUILLORA_NATIVE_BUILD_DIR "${CMAKE_SOURCE_DIR}/build/native"
    CACHE PATH "The native build, whose results the Windows tests compare with")

if(NOT QUILLORA_WINDOWS_TEMPLATE_ONLY)  # a Linux build's template plug-in runs no test
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsTestEnvironment.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/WindowsModule.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsSigning.cmake)
