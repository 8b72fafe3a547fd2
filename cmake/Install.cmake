# What `cmake --install` lays out: the SDK that hosts build against and the program.
# Read at the end of the top-level CMakeLists.txt, when every target exists.
#
#   Linux                                       Windows (the zip SDK)
#   bin/quillora                                bin/quillora.exe, Velmara.dll, Brindleway_16.dll
#   include/velmara/velmara.h, velmara.hpp      (the same)
#   include/quillora/plugin_abi.h               (the same)
#   lib/libVelmara.so.1 (+ .so, the file)       lib/Velmara.dll.a (MinGW), Velmara.lib (MSVC),
#                                               Velmara.def
#   lib/pkgconfig/velmara.pc                    (the same)
#   lib/cmake/Velmara/ (config, version, targets: Velmara::Velmara, SameMajorVersion)
#   lib/quillora/plugins/Brindleway_16.so
#     and libVelmara.so.1 -> ../../libVelmara.so.1
#   lib/cli/velmara/Velmara.Net.dll, .xml       (the same)
#   share/quillora/python/velmara-<version>-py3-none-any.whl   (the same)
#   share/doc/quillora/ (README, docs/, examples/); the man page, the template plug-ins
#   and the Quillora CMake package come from the install rules of host/ and plugin/
#
# Everything is relative to the prefix, which is chosen when installing (`cmake --install
# build/release --prefix P`, or /usr for the .deb): the pkg-config file and the CMake
# package find their prefix from where they lie, and the programs find Velmara through
# $ORIGIN run paths.
#
# A plug-in folder is a plug-in beside Velmara (every plug-in's run path is $ORIGIN, as
# in the build tree). On Linux the installed folder holds a link to the one installed
# library, so that a plug-in copied into it finds Velmara as it does in its build folder;
# on Windows the DLLs share bin/ with quillora.exe, where the loader looks first.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The package's version is Velmara's release version (VELMARA_VERSION, read from its
# header by the top-level CMakeLists.txt). find_package's SameMajorVersion rule has to be
# the ABI's rule, so the release major follows the ABI major.
if(NOT VELMARA_VERSION MATCHES "^${VELMARA_ABI_MAJOR}\\.")
  message(FATAL_ERROR "Velmara ${VELMARA_VERSION} has ABI major ${VELMARA_ABI_MAJOR}: the "
                      "release major must equal the ABI major (include/velmara/velmara.h)")
endif()

if(WIN32)
  set(QUILLORA_INSTALL_PLUGIN_DIR "${CMAKE_INSTALL_BINDIR}")
else()
  set(QUILLORA_INSTALL_PLUGIN_DIR "${CMAKE_INSTALL_LIBDIR}/quillora/plugins")
endif()
set(QUILLORA_INSTALL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Velmara")
set(QUILLORA_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/quillora")

# ---- Velmara and the headers ---------------------------------------------------------
install(TARGETS Velmara EXPORT VelmaraTargets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

if(WIN32)
  include("${CMAKE_CURRENT_LIST_DIR}/WindowsImportLibraries.cmake")
  quillora_msvc_import_library(TARGET Velmara OUT quillora_velmara_import_files)
  install(FILES ${quillora_velmara_import_files} DESTINATION "${CMAKE_INSTALL_LIBDIR}")
endif()

# ---- The CMake package: find_package(Velmara) gives Velmara::Velmara ------------------
install(EXPORT VelmaraTargets NAMESPACE Velmara:: DESTINATION "${QUILLORA_INSTALL_CMAKE_DIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/VelmaraConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/sdk/VelmaraConfig.cmake"
  INSTALL_DESTINATION "${QUILLORA_INSTALL_CMAKE_DIR}"
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR QUILLORA_INSTALL_PLUGIN_DIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/sdk/VelmaraConfigVersion.cmake"
  VERSION "${VELMARA_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/sdk/VelmaraConfig.cmake"
              "${PROJECT_BINARY_DIR}/sdk/VelmaraConfigVersion.cmake"
  DESTINATION "${QUILLORA_INSTALL_CMAKE_DIR}")

# ---- pkg-config: prefix found from the file's own folder ------------------------------
file(RELATIVE_PATH quillora_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" QUILLORA_PC_TO_PREFIX "${quillora_pc_to_prefix}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/velmara.pc.in" "${PROJECT_BINARY_DIR}/sdk/velmara.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/sdk/velmara.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# ---- The program and the built-in plug-in ---------------------------------------------
file(RELATIVE_PATH quillora_bin_to_lib "/prefix/${CMAKE_INSTALL_BINDIR}"
  "/prefix/${CMAKE_INSTALL_LIBDIR}")
# quillora-load, the helper that `quillora info --load` runs the plug-in in, lies beside it.
set_target_properties(quillora quillora-load PROPERTIES
  INSTALL_RPATH "$ORIGIN/${quillora_bin_to_lib}")
install(TARGETS quillora quillora-load RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

set(QUILLORA_BUILT_IN_PLUGINS Brindleway_16)
foreach(plugin IN LISTS QUILLORA_BUILT_IN_PLUGINS)
  # Written from the template, not linked (plugin/AnimationPlugin.cmake): an imported module.
  install(IMPORTED_RUNTIME_ARTIFACTS ${plugin} LIBRARY DESTINATION "${QUILLORA_INSTALL_PLUGIN_DIR}")
endforeach()
if(NOT WIN32)
  file(RELATIVE_PATH quillora_plugins_to_lib "/prefix/${QUILLORA_INSTALL_PLUGIN_DIR}"
    "/prefix/${CMAKE_INSTALL_LIBDIR}")
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLORA_INSTALL_PLUGIN_DIR}/$<TARGET_SONAME_FILE_NAME:Velmara>\")
    message(STATUS \"Installing: \${link}\")
    file(CREATE_LINK \"${quillora_plugins_to_lib}/$<TARGET_SONAME_FILE_NAME:Velmara>\" \"\${link}\" SYMBOLIC)
  ")
endif()

# ---- The bindings (bindings/): the C# assembly where Mono's tools look for libraries,
# the wheel for `pip install` into a host's own environment ------------------------------
if(QUILLORA_VELMARA_NET_ASSEMBLY)
  install(FILES "${QUILLORA_VELMARA_NET_ASSEMBLY}" "${QUILLORA_VELMARA_NET_DOC}"
          DESTINATION "${CMAKE_INSTALL_LIBDIR}/cli/velmara")
endif()
if(QUILLORA_VELMARA_WHEEL)
  install(FILES "${QUILLORA_VELMARA_WHEEL}" DESTINATION "${CMAKE_INSTALL_DATADIR}/quillora/python")
endif()

# ---- Documentation and examples, whatever of it exists (the man page goes with the
# program, host/CMakeLists.txt) -------------------------------------------------------
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${QUILLORA_INSTALL_DOC_DIR}")
# The licences of what is linked in statically: libdeflate, and in the Windows build
# giflib and libwebp too.
foreach(library libdeflate giflib libwebp)
  string(TOUPPER "${library}" variable)
  if(QUILLORA_${variable}_NOTICE AND EXISTS "${QUILLORA_${variable}_NOTICE}")
    install(FILES "${QUILLORA_${variable}_NOTICE}"
      DESTINATION "${QUILLORA_INSTALL_DOC_DIR}/third_party" RENAME ${library}.txt)
  endif()
endforeach()
if(EXISTS "${PROJECT_SOURCE_DIR}/docs")
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${QUILLORA_INSTALL_DOC_DIR}"
    PATTERN "*.1" EXCLUDE)
endif()
if(EXISTS "${PROJECT_SOURCE_DIR}/examples")
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/" DESTINATION "${QUILLORA_INSTALL_DOC_DIR}/examples"
    PATTERN "__pycache__" EXCLUDE)
endif()
