# Making animation plug-ins.
#
# add_animation_plugin(ASSETS dir [NAME name] [TARGET target] [OUTPUT_DIR dir])
#   Packs an assets folder (quillora_pack_assets) and builds the plug-in that embeds its
#   resource area; the module's version is the folder's version.txt, its maker's texts
#   come from the folder's identity.json where it has one. The file is named after the
#   animation, <name>.so, where name is the text of the folder's name.txt, read at
#   configure time; a NAME given as well must match it. TARGET defaults to the name. The
#   packed resources stay in the folder named by the target property
#   QUILLORA_RESOURCES_DIR (made by the target <TARGET>_pack). `quillora pack` makes the
#   same plug-in from the same folder without a compiler (plugin/template/).
#
# add_animation_plugin_from_area(NAME name AREA file [TARGET target] [OUTPUT_DIR dir]
#                                [VERSION a.b.c.d]
#                                [COMPANY text] [COPYRIGHT text] [DESCRIPTION text]
#                                [PRODUCT text] [DEPENDS target...])
#   Builds a plug-in around a ready resource area file (test fixtures: damaged areas).
#   VERSION is the module's own version (version block, identity note), by default the
#   project's version. What the plug-in needs of Velmara at run time is the ABI of the
#   header it was compiled against (VELMARA_ABI_MAJOR, VELMARA_ABI_MINOR). The maker's
#   texts default to plugin/identity.cmake's settings; the Guid is derived from NAME. The
#   target property QUILLORA_PLUGIN_FILE is the plug-in's path, as with the installed
#   package's add_animation_plugin (plugin/sdk/).
#
# Every plug-in carries its identity: the version block on Windows, the identity note
# (.note.quillora.identity, plugin/identity.cmake) in the ELF module. An ELF plug-in ends
# in the segment of plugin/area_segment.ld.in (area, then identity note). Every name the
# file format defines comes from plugin_format/format_names.h (format_names.cmake).
#
# Both write into OUTPUT_DIR (default: the plug-in folder, beside libVelmara) and set the
# run path so that the plug-in finds libVelmara from wherever the folder is moved:
# $ORIGIN, or $ORIGIN/<relative path> for another folder.


include("${CMAKE_CURRENT_LIST_DIR}/identity.cmake")

# The linker script of ELF plug-ins, with the section names of plugin_format/format_names.h.
configure_file("${CMAKE_CURRENT_LIST_DIR}/area_segment.ld.in"
  "${CMAKE_CURRENT_BINARY_DIR}/area_segment.ld" @ONLY)
set(QUILLORA_AREA_SEGMENT_SCRIPT "${CMAKE_CURRENT_BINARY_DIR}/area_segment.ld" CACHE INTERNAL
  "The linker script that ends every ELF plug-in in its area segment")

function(add_animation_plugin_from_area)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "NAME;AREA;TARGET;OUTPUT_DIR;VERSION;COMPANY;COPYRIGHT;DESCRIPTION;PRODUCT"
    "DEPENDS")
  if(NOT arg_NAME OR NOT arg_AREA)
    message(FATAL_ERROR "add_animation_plugin_from_area: NAME and AREA are required")
  endif()
  if(NOT arg_NAME MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "add_animation_plugin_from_area: \"${arg_NAME}\" is not usable as a file name")
  endif()
  if(NOT arg_TARGET)
    set(arg_TARGET "${arg_NAME}")
  endif()
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR "${QUILLORA_PLUGIN_OUTPUT_DIR}")
  endif()

  quillora_project_version(project_version)
  if(NOT arg_VERSION)
    set(arg_VERSION "${project_version}")
  endif()
  quillora_maker_defaults()
  string(UUID guid NAMESPACE "${QUILLORA_PLUGIN_GUID_NAMESPACE}" NAME "${arg_NAME}" TYPE SHA1)
  if(NOT arg_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "add_animation_plugin_from_area: \"${arg_VERSION}\" is not a.b.c.d")
  endif()

  set(plugin_source_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")

  # For ELF, the identity note.
  set(QUILLORA_PLUGIN_NAME "${arg_NAME}")
  set(QUILLORA_PLUGIN_IDENTITY_NOTE "")
  if(NOT WIN32)
    quillora_identity_note_asm(OUT QUILLORA_PLUGIN_IDENTITY_NOTE FILE_NAME "${arg_NAME}.so"
      VERSION "${arg_VERSION}" COMPANY "${arg_COMPANY}" COPYRIGHT "${arg_COPYRIGHT}"
      DESCRIPTION "${arg_DESCRIPTION}" PRODUCT "${arg_PRODUCT}" GUID "${guid}")
  endif()
  set(identity_source "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_identity.cpp")
  configure_file("${plugin_source_dir}/plugin_identity.cpp.in" "${identity_source}" @ONLY)

  if(WIN32)
    # The area as a resource of the DLL, the .def export table and the version block
    # (cmake/WindowsModule.cmake).
    add_library(${arg_TARGET} MODULE "${identity_source}")
    quillora_windows_plugin(TARGET ${arg_TARGET} NAME "${arg_NAME}" AREA "${arg_AREA}"
      VERSION "${arg_VERSION}" COMPANY "${arg_COMPANY}" COPYRIGHT "${arg_COPYRIGHT}"
      DESCRIPTION "${arg_DESCRIPTION}" PRODUCT "${arg_PRODUCT}")
  else()
    # The embedding source, one per plug-in, naming its area by absolute path.
    set(QUILLORA_PLUGIN_AREA "${arg_AREA}")
    set(embed_source "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_resource_area.cpp")
    configure_file("${plugin_source_dir}/embed_resource_area.cpp.in" "${embed_source}" @ONLY)
    set_source_files_properties("${embed_source}" PROPERTIES OBJECT_DEPENDS "${arg_AREA}")
    add_library(${arg_TARGET} MODULE "${embed_source}" "${identity_source}")
    # No build id: a plug-in written from a template could not keep its template's honestly.
    target_link_options(${arg_TARGET} PRIVATE
      "LINKER:-T,${QUILLORA_AREA_SEGMENT_SCRIPT}" "LINKER:--build-id=none")
  endif()
  target_link_libraries(${arg_TARGET} PRIVATE quillora_plugin_entry Velmara::Velmara)
  if(arg_DEPENDS)
    add_dependencies(${arg_TARGET} ${arg_DEPENDS})
  endif()

  file(RELATIVE_PATH velmara_dir "${arg_OUTPUT_DIR}" "${QUILLORA_PLUGIN_OUTPUT_DIR}")
  string(REGEX REPLACE "/+$" "" velmara_dir "${velmara_dir}")
  if(velmara_dir STREQUAL "")
    set(run_path "$ORIGIN")
  else()
    set(run_path "$ORIGIN/${velmara_dir}")
  endif()
  if(WIN32)
    set(plugin_file "${arg_OUTPUT_DIR}/${arg_NAME}.dll")
  else()
    set(plugin_file "${arg_OUTPUT_DIR}/${arg_NAME}.so")
  endif()
  set_target_properties(${arg_TARGET} PROPERTIES
    QUILLORA_PLUGIN_FILE "${plugin_file}"
    PREFIX ""
    OUTPUT_NAME "${arg_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${run_path}"
    LINK_DEPENDS "${plugin_source_dir}/plugin.map")
  target_link_options(${arg_TARGET} PRIVATE
    "LINKER:--version-script=${plugin_source_dir}/plugin.map"
    ${QUILLORA_NO_UNDEFINED})
  if(NOT WIN32)
    set_property(TARGET ${arg_TARGET} APPEND PROPERTY
      LINK_DEPENDS "${QUILLORA_AREA_SEGMENT_SCRIPT}")
  endif()
  quillora_target_defaults(${arg_TARGET})
endfunction()

function(add_animation_plugin)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "ASSETS;NAME;TARGET;OUTPUT_DIR" "")
  if(NOT arg_ASSETS)
    message(FATAL_ERROR "add_animation_plugin: ASSETS is required")
  endif()
  get_filename_component(assets "${arg_ASSETS}" ABSOLUTE)
  if(NOT EXISTS "${assets}/name.txt")
    message(FATAL_ERROR "add_animation_plugin: ${assets} has no name.txt")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${assets}/name.txt")
  file(READ "${assets}/name.txt" name)
  if(arg_NAME AND NOT arg_NAME STREQUAL name)
    message(FATAL_ERROR "add_animation_plugin: NAME \"${arg_NAME}\" differs from \"${name}\" in ${assets}/name.txt")
  endif()
  if(NOT arg_TARGET)
    set(arg_TARGET "${name}")
  endif()
  quillora_read_animation_version(ASSETS "${assets}" OUT version)
  quillora_animation_identity(ASSETS "${assets}" NAME "${name}" OUT_PREFIX identity)

  set(resources_dir "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_resources")
  quillora_pack_assets(TARGET ${arg_TARGET}_pack ASSETS "${assets}" OUTPUT_DIR "${resources_dir}")
  set(forward)
  if(arg_OUTPUT_DIR)
    set(forward OUTPUT_DIR "${arg_OUTPUT_DIR}")
  endif()
  add_animation_plugin_from_area(NAME "${name}" AREA "${resources_dir}/resources.bin"
    TARGET ${arg_TARGET} VERSION "${version}" DEPENDS ${arg_TARGET}_pack ${forward}
    COMPANY "${identity_COMPANY}" COPYRIGHT "${identity_COPYRIGHT}"
    DESCRIPTION "${identity_DESCRIPTION}" PRODUCT "${identity_PRODUCT}")
  # Where the packed resources are, for tests that derive fixtures from them; the
  # target <TARGET>_pack makes them.
  set_target_properties(${arg_TARGET} PROPERTIES QUILLORA_RESOURCES_DIR "${resources_dir}")
endfunction()
