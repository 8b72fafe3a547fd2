# The web build's additions to the project, read right after project() through
# CMAKE_PROJECT_Quillora_INCLUDE (set by the "web" preset together with emscripten's
# toolchain file). Nothing here runs in the other builds.
#
# What it arranges:
#  - Header-only and source-shipped dependencies from the build host (stb, nlohmann/json,
#    CLI11, the LZMA SDK sources) without the host's /usr/include on the include path.
#  - zlib compiled to WebAssembly from Debian's source package (giflib and libwebp are
#    compiled from theirs by cmake/Dependencies.cmake, as for Windows)
#    (scripts/fetch-debian-source puts them in build/third_party), libdeflate's decompressor
#    from its source package, as cmake/Dependencies.cmake and the exporters expect to
#    find them.
include_guard(GLOBAL)

if(NOT EMSCRIPTEN)
  return()
endif()

set(QUILLORA_WEB_THIRD_PARTY_DIR "${PROJECT_SOURCE_DIR}/build/third_party" CACHE PATH
    "Where scripts/fetch-debian-source puts the sources")
set(third_party "${QUILLORA_WEB_THIRD_PARTY_DIR}")
foreach(folder zlib-1.2.13.dfsg giflib-5.2.1 libwebp-1.2.4 libdeflate-1.14)
  if(NOT EXISTS "${third_party}/${folder}")
    message(FATAL_ERROR "${third_party}/${folder} is missing: run scripts/bootstrap (it runs "
                        "scripts/fetch-debian-source)")
  endif()
endforeach()

# ---- Dependencies from the build host -------------------------------------------------
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/HostHeaders.cmake")
quillora_link_host_headers(quillora_host_headers)

set(quillora_redirects "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${quillora_host_headers}")
file(WRITE "${quillora_redirects}/nlohmann_json-config.cmake"
  "# nlohmann/json is header-only; the target comes from web/WebBuild.cmake.\n")
file(WRITE "${quillora_redirects}/nlohmann_json-config-version.cmake"
  "set(PACKAGE_VERSION 3)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")

# Third-party C, optimised in every build type and without our warnings.
function(quillora_web_c_library target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES C_STANDARD 99)
  target_compile_options(${target} PRIVATE -O2 -w)
endfunction()

# ---- zlib -------------------------------------------------------------------------------
set(source "${third_party}/zlib-1.2.13.dfsg")
quillora_web_c_library(quillora_web_zlib
  ${source}/adler32.c ${source}/compress.c ${source}/crc32.c ${source}/deflate.c
  ${source}/infback.c ${source}/inffast.c ${source}/inflate.c ${source}/inftrees.c
  ${source}/trees.c ${source}/uncompr.c ${source}/zutil.c)
target_include_directories(quillora_web_zlib SYSTEM PUBLIC ${source})
target_compile_definitions(quillora_web_zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)
add_library(ZLIB::ZLIB ALIAS quillora_web_zlib)
# FindZLIB takes these as found and keeps the target above.
set(ZLIB_INCLUDE_DIR "${source}" CACHE PATH "zlib's headers (compiled for the web)")
set(ZLIB_LIBRARY quillora_web_zlib CACHE STRING "zlib (compiled for the web)")
set(QUILLORA_WEB_ZLIB_NOTICE "${source}/LICENSE")

# ---- libdeflate: the decompressor, zlib's wrapper and the checksums --------------------
set(source "${third_party}/libdeflate-1.14")
quillora_web_c_library(quillora_web_libdeflate
  ${source}/lib/deflate_decompress.c ${source}/lib/zlib_decompress.c ${source}/lib/adler32.c
  ${source}/lib/crc32.c ${source}/lib/utils.c)
target_include_directories(quillora_web_libdeflate SYSTEM PUBLIC ${source})
# cmake/Dependencies.cmake takes these as found and makes its libdeflate target of them.
set(LIBDEFLATE_INCLUDE_DIR "${source}" CACHE PATH "libdeflate's headers (compiled for the web)")
set(LIBDEFLATE_LIBRARY quillora_web_libdeflate CACHE STRING "libdeflate (compiled for the web)")

# ---- Every target -----------------------------------------------------------------------
# C++ exceptions thrown and caught in wasm (emscripten's default only aborts on a throw),
# and the C++20 library parts its libc++ lacks.
add_compile_options(-fexceptions
  "SHELL:$<$<COMPILE_LANGUAGE:CXX>:-include ${CMAKE_CURRENT_LIST_DIR}/compat/library_gaps.h>")
add_link_options(-fexceptions)
