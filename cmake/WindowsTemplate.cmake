# The Windows template plug-in in a Linux build: quillora_template.dll, cross-built with
# MinGW-w64 by the Linux build itself, so that `quillora pack ... -o X.dll` works from
# every Linux build and install (and add_animation_plugin(KIND dll) from the installed
# package). The same source tree is configured once more with the MinGW-w64 toolchain in
# <build>/windows-template, reading only the libraries (QUILLORA_WINDOWS_TEMPLATE_ONLY: no
# program, tool, test or importer, so no giflib or libwebp), and builds
# the template and Velmara.dll; the template is copied beside quillora (where it looks
# first) and installed with the other templates. Rebuilt whenever its sources change
# (its build is part of every build; when nothing changed it takes a fraction of a
# second).
#
# Read by plugin/CMakeLists.txt in Linux builds. Sets, for tests:
#   QUILLORA_WINDOWS_TEMPLATE      the template beside quillora (empty when not built)
#   QUILLORA_WINDOWS_VELMARA       the Velmara.dll built with it, which its plug-ins load
include_guard(GLOBAL)
include(ExternalProject)

set(QUILLORA_WINDOWS_TEMPLATE "" CACHE INTERNAL "")
set(QUILLORA_WINDOWS_VELMARA "" CACHE INTERNAL "")
if(WIN32 OR QUILLORA_FUZZ)
  return()
endif()
find_program(QUILLORA_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT QUILLORA_MINGW_CXX)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix is missing: a Linux build cross-builds "
                      "the Windows template plug-in with it (g++-mingw-w64-x86-64; run "
                      "scripts/bootstrap)")
endif()

# QUILLORA_WINDOWS_TEMPLATE_FROM names another Linux build tree of this source whose
# cross build is done (./test passes the native one to the asan, tsan and release builds,
# so that it is built once): its template and Velmara.dll are used, and none is built here.
set(QUILLORA_WINDOWS_TEMPLATE_FROM "" CACHE PATH
    "A built Linux tree of this source whose windows-template/ to use (empty: build one here)")
if(QUILLORA_WINDOWS_TEMPLATE_FROM)
  get_filename_component(quillora_windows_template_build
    "${QUILLORA_WINDOWS_TEMPLATE_FROM}/windows-template" ABSOLUTE)
else()
  set(quillora_windows_template_build "${PROJECT_BINARY_DIR}/windows-template")
endif()
set(quillora_windows_template_built "${quillora_windows_template_build}/host/quillora_template.dll")
set(quillora_windows_velmara "${quillora_windows_template_build}/plugins/Velmara.dll")
set(QUILLORA_WINDOWS_TEMPLATE "${PROJECT_BINARY_DIR}/host/quillora_template.dll" CACHE INTERNAL
    "The Windows template plug-in, cross-built by this Linux build")
set(QUILLORA_WINDOWS_VELMARA "${quillora_windows_velmara}" CACHE INTERNAL
    "The Velmara.dll built with the Windows template plug-in")

if(QUILLORA_WINDOWS_TEMPLATE_FROM)
  foreach(built "${quillora_windows_template_built}" "${quillora_windows_velmara}")
    if(NOT EXISTS "${built}")
      message(FATAL_ERROR "QUILLORA_WINDOWS_TEMPLATE_FROM: ${built} is not built")
    endif()
  endforeach()
  add_custom_target(quillora_windows_template_build)
else()
  ExternalProject_Add(quillora_windows_template_build
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${quillora_windows_template_build}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake"
      "-DCMAKE_PROJECT_Quillora_INCLUDE=${PROJECT_SOURCE_DIR}/cmake/WindowsBuild.cmake"
      -DCMAKE_BUILD_TYPE=Release
      -DQUILLORA_TESTS=OFF -DQUILLORA_SDK_TESTS=OFF -DQUILLORA_WINDOWS_TEMPLATE_ONLY=ON
      "-DQUILLORA_LIBDEFLATE_SOURCE_DIR=${QUILLORA_LIBDEFLATE_SOURCE_DIR}"
    # Few jobs: it runs beside the outer build's own, which Ninja does not share with it.
    BUILD_COMMAND "${CMAKE_COMMAND}" --build "${quillora_windows_template_build}" --parallel 4
                  --target quillora_template Velmara
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${quillora_windows_template_built}" "${quillora_windows_velmara}"
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endif()

add_custom_command(OUTPUT "${QUILLORA_WINDOWS_TEMPLATE}"
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${quillora_windows_template_built}"
          "${QUILLORA_WINDOWS_TEMPLATE}"
  DEPENDS quillora_windows_template_build "${quillora_windows_template_built}"
  COMMENT "quillora_template.dll beside quillora"
  VERBATIM)
add_custom_target(quillora_windows_template ALL DEPENDS "${QUILLORA_WINDOWS_TEMPLATE}")
