# The template plug-in: the only plug-in the build links. Every animation plug-in is
# written from it by the one writer (plugin_format/plugin_writer.h), by the build's packer
# (add_animation_plugin, AnimationPlugin.cmake) as by `quillora pack`.
#
# quillora_add_template_plugin(TARGET target OUTPUT_DIR dir [SOURCES file...])
#   Links <target>.so or <target>.dll into dir: the plug-in's code (quillora_plugin_entry),
#   an empty resource area and an identity of its own that names the template and no
#   animation: InternalName and OriginalFilename <target>.so / .dll, the project's version,
#   the maker's texts of plugin/identity.cmake's settings. On ELF it is the fixed note of
#   template_identity.cpp.in, on Windows the version block of
#   quillora_windows_version_resource (cmake/WindowsModule.cmake), as Velmara.dll has one.
#   The writer replaces all of it, so no plug-in keeps any of the template's names.
#   SOURCES adds code of the test's own (tests/host's TraceOnLoad).
#
#   For the reader's tests alone (tests/plugin_format): AREA embeds a ready area instead
#   of the empty one and UNSTRIPPED keeps the symbol table, through which the reader also
#   finds the area. The writer refuses such a module as a template.
#
# The template is laid out as the writer takes one: linked stripped, with no build id (a
# plug-in written from it could not keep the template's honestly), the area segment last
# (plugin/area_segment.ld.in) or .rsrc last but for .reloc, and never signed (plug-ins
# are signed once written). Its run path is $ORIGIN, which every plug-in written from it
# keeps: it finds libVelmara in its own folder.
include_guard(GLOBAL)

include("${CMAKE_CURRENT_LIST_DIR}/identity.cmake")

# The linker script of ELF templates, with the section names of plugin_format/format_names.h.
configure_file("${CMAKE_CURRENT_LIST_DIR}/area_segment.ld.in"
  "${CMAKE_CURRENT_BINARY_DIR}/area_segment.ld" @ONLY)
set(QUILLORA_AREA_SEGMENT_SCRIPT "${CMAKE_CURRENT_BINARY_DIR}/area_segment.ld" CACHE INTERNAL
  "The linker script that ends every ELF plug-in in its area segment")

# GNU as string literal: a backslash and a double quote escaped.
function(quillora_asm_escape out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(quillora_add_template_plugin)
  cmake_parse_arguments(PARSE_ARGV 0 arg "UNSTRIPPED" "TARGET;OUTPUT_DIR;AREA" "SOURCES;DEPENDS")
  if(NOT arg_TARGET OR NOT arg_OUTPUT_DIR)
    message(FATAL_ERROR "quillora_add_template_plugin: TARGET and OUTPUT_DIR are required")
  endif()
  set(plugin_source_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  if(arg_AREA)
    set(area "${arg_AREA}")
  else()
    set(area "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_area.bin")
    if(NOT EXISTS "${area}")
      file(WRITE "${area}" "")
    endif()
  endif()

  if(WIN32)
    add_library(${arg_TARGET} MODULE ${arg_SOURCES})
    quillora_windows_version_resource(TARGET ${arg_TARGET} FILE_NAME "${arg_TARGET}.dll"
      DESCRIPTION "${QUILLORA_PRODUCT_NAME}"
      RCDATA "${QUILLORA_FORMAT_AREA_RESOURCE}=${area}")
    quillora_windows_plugin_exports(${arg_TARGET})
    quillora_windows_module_finish(${arg_TARGET} UNSIGNED)
  else()
    # The embedding source, naming its area by absolute path.
    set(QUILLORA_PLUGIN_NAME "${arg_TARGET}")
    set(QUILLORA_PLUGIN_AREA "${area}")
    set(embed_source "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_resource_area.cpp")
    configure_file("${plugin_source_dir}/embed_resource_area.cpp.in" "${embed_source}" @ONLY)
    set_source_files_properties("${embed_source}" PROPERTIES OBJECT_DEPENDS "${area}")
    # The identity note.
    quillora_project_version(QUILLORA_TEMPLATE_VERSION)
    set(QUILLORA_TEMPLATE_FILE "${arg_TARGET}.so")
    foreach(part COMPANY_NAME COPYRIGHT PRODUCT_NAME)
      quillora_asm_escape(escaped_${part} "${QUILLORA_${part}}")
    endforeach()
    set(QUILLORA_TEMPLATE_COMPANY "${escaped_COMPANY_NAME}")
    set(QUILLORA_TEMPLATE_COPYRIGHT "${escaped_COPYRIGHT}")
    set(QUILLORA_TEMPLATE_DESCRIPTION "${escaped_PRODUCT_NAME}")
    set(QUILLORA_TEMPLATE_PRODUCT "${escaped_PRODUCT_NAME}")
    string(UUID QUILLORA_TEMPLATE_GUID NAMESPACE "${QUILLORA_PLUGIN_GUID_NAMESPACE}"
      NAME "${arg_TARGET}" TYPE SHA1)
    set(identity_source "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_identity.cpp")
    configure_file("${plugin_source_dir}/template_identity.cpp.in" "${identity_source}" @ONLY)
    add_library(${arg_TARGET} MODULE "${embed_source}" "${identity_source}" ${arg_SOURCES})
    target_link_options(${arg_TARGET} PRIVATE
      "LINKER:-T,${QUILLORA_AREA_SEGMENT_SCRIPT}" "LINKER:--build-id=none")
    set_property(TARGET ${arg_TARGET} APPEND PROPERTY
      LINK_DEPENDS "${QUILLORA_AREA_SEGMENT_SCRIPT}")
  endif()
  target_link_libraries(${arg_TARGET} PRIVATE quillora_plugin_entry Velmara::Velmara)
  set_target_properties(${arg_TARGET} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${arg_TARGET}"
    LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  set_property(TARGET ${arg_TARGET} APPEND PROPERTY LINK_DEPENDS "${plugin_source_dir}/plugin.map")
  target_link_options(${arg_TARGET} PRIVATE
    "LINKER:--version-script=${plugin_source_dir}/plugin.map"
    ${QUILLORA_NO_UNDEFINED})
  if(NOT arg_UNSTRIPPED)
    target_link_options(${arg_TARGET} PRIVATE "LINKER:--strip-all")
  endif()
  if(arg_DEPENDS)
    add_dependencies(${arg_TARGET} ${arg_DEPENDS})
  endif()
  quillora_target_defaults(${arg_TARGET})
endfunction()
