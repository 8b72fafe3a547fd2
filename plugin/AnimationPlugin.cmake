# Making animation plug-ins in this tree. No animation plug-in is linked: the build's
# packer (quillora-pack, tools/pack; built for the build machine in a cross build,
# cmake/HostTools.cmake) writes each one from the template plug-in that this build links
# (quillora_template, plugin/TemplatePlugin.cmake: a .so in the Linux builds, a .dll in
# the Windows ones), through packer::PackPlugin and plugin_format::WritePlugin, the code
# of `quillora pack`. The writer is the only place that writes a plug-in's identity (the
# identity note, the version block, the export directory's Name).
#
# add_animation_plugin(ASSETS dir [NAME name] [TARGET target] [OUTPUT_DIR dir])
#   Writes <name>.so or .dll from an assets folder: the same bytes as `quillora pack dir
#   -o <name>.so --template <this build's template>`. The module's version is the folder's
#   version.txt, its maker's texts come from the folder's identity.json where it states
#   them and from plugin/identity.cmake's settings otherwise (handed to the packer, which
#   in a cross build is built with settings of its own). name is the text of the
#   folder's name.txt, read at configure time; a NAME given as well must match it. TARGET
#   defaults to the name. The packed resources are also written on their own
#   (quillora_pack_assets, target <TARGET>_pack), into the folder named by the target
#   property QUILLORA_RESOURCES_DIR, for tests that derive fixtures from them.
#
# add_animation_plugin_from_area(NAME name AREA file [TARGET target] [OUTPUT_DIR dir]
#                                [VERSION a.b.c.d]
#                                [COMPANY text] [COPYRIGHT text] [DESCRIPTION text]
#                                [PRODUCT text] [DEPENDS target...] [TEMPLATE target])
#   Writes a plug-in around a ready resource area file (test fixtures: damaged areas).
#   VERSION is the module's own version, by default the project's version. The maker's
#   texts default to plugin/identity.cmake's settings (one given as empty stays empty);
#   the Guid is derived from NAME. TEMPLATE names another template target
#   (quillora_add_template_plugin) to write it from, for a fixture with code of its own.
#
# TARGET is an imported module library whose file is the plug-in, so that
# $<TARGET_FILE:target>, add_dependencies and the target property QUILLORA_PLUGIN_FILE (the
# plug-in's path, as with the installed package's add_animation_plugin, plugin/sdk/) work
# as for a linked one; the custom target <TARGET>_plugin writes it. A Windows plug-in is
# signed once written when the build signs (cmake/WindowsSigning.cmake).
#
# Both write into OUTPUT_DIR (default: the plug-in folder, beside libVelmara). Every
# plug-in keeps the template's run path, $ORIGIN: one written into another folder finds
# libVelmara through a link the build puts beside it, to the plug-in folder's.

include("${CMAKE_CURRENT_LIST_DIR}/identity.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/TemplatePlugin.cmake")

# The arguments that hand the maker's texts to the packer, each value an argument of its
# own (an empty one too, which the NAME=value form would not carry).
function(quillora_maker_arguments out company copyright description product)
  set(${out} --company-name "${company}" --legal-copyright "${copyright}"
    --file-description "${description}" --product-name "${product}" PARENT_SCOPE)
endfunction()

# The plug-in file's name, its folder made, and in an ELF build a link to libVelmara
# beside it when the folder is not the plug-in folder.
function(quillora_plugin_file out name output_dir)
  file(MAKE_DIRECTORY "${output_dir}")
  if(WIN32)
    set(${out} "${output_dir}/${name}.dll" PARENT_SCOPE)
    return()
  endif()
  set(${out} "${output_dir}/${name}.so" PARENT_SCOPE)
  get_filename_component(output_dir "${output_dir}" ABSOLUTE)
  get_filename_component(plugin_dir "${QUILLORA_PLUGIN_OUTPUT_DIR}" ABSOLUTE)
  if(NOT output_dir STREQUAL plugin_dir)
    set(velmara "libVelmara.so.${VELMARA_ABI_MAJOR}")
    file(RELATIVE_PATH to_velmara "${output_dir}" "${plugin_dir}/${velmara}")
    file(CREATE_LINK "${to_velmara}" "${output_dir}/${velmara}" SYMBOLIC)
  endif()
endfunction()

# The imported target for the written file, and the custom target that writes it.
function(quillora_written_plugin target file)
  add_custom_target(${target}_plugin ALL DEPENDS "${file}")
  add_library(${target} MODULE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${file}"
    QUILLORA_PLUGIN_FILE "${file}")
  add_dependencies(${target} ${target}_plugin)
endfunction()

function(add_animation_plugin_from_area)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "NAME;AREA;TARGET;OUTPUT_DIR;VERSION;COMPANY;COPYRIGHT;DESCRIPTION;PRODUCT;TEMPLATE"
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
  if(NOT arg_TEMPLATE)
    set(arg_TEMPLATE quillora_template)
  endif()
  if(NOT arg_VERSION)
    quillora_project_version(arg_VERSION)
  endif()
  quillora_maker_defaults()
  quillora_maker_arguments(maker "${arg_COMPANY}" "${arg_COPYRIGHT}" "${arg_DESCRIPTION}"
    "${arg_PRODUCT}")

  quillora_plugin_file(plugin_file "${arg_NAME}" "${arg_OUTPUT_DIR}")
  set(sign)
  if(WIN32)
    quillora_windows_sign_command(sign "${plugin_file}")
  endif()
  add_custom_command(OUTPUT "${plugin_file}"
    # --force: the plug-in there is this build's own output of an earlier run.
    COMMAND $<TARGET_FILE:quillora-pack> --quiet --force --from-area "${arg_AREA}"
            --name "${arg_NAME}" --animation-version "${arg_VERSION}" ${maker}
            -o "${plugin_file}" --template $<TARGET_FILE:${arg_TEMPLATE}>
    ${sign}
    DEPENDS quillora-pack ${arg_TEMPLATE} $<TARGET_FILE:${arg_TEMPLATE}> "${arg_AREA}"
            ${arg_DEPENDS}
    COMMENT "Writing ${plugin_file}"
    VERBATIM)
  quillora_written_plugin(${arg_TARGET} "${plugin_file}")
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
  if(NOT name MATCHES "^[A-Za-z0-9_][A-Za-z0-9_.-]*$")
    message(FATAL_ERROR "add_animation_plugin: \"${name}\" in ${assets}/name.txt is not usable as a file name")
  endif()
  if(NOT arg_TARGET)
    set(arg_TARGET "${name}")
  endif()
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR "${QUILLORA_PLUGIN_OUTPUT_DIR}")
  endif()

  set(resources_dir "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_resources")
  quillora_pack_assets(TARGET ${arg_TARGET}_pack ASSETS "${assets}" OUTPUT_DIR "${resources_dir}")

  # The settings are the defaults under the folder's identity.json.
  quillora_maker_arguments(maker "${QUILLORA_COMPANY_NAME}" "${QUILLORA_COPYRIGHT}"
    "${QUILLORA_PRODUCT_NAME}" "${QUILLORA_PRODUCT_NAME}")
  quillora_plugin_file(plugin_file "${name}" "${arg_OUTPUT_DIR}")
  set(sign)
  if(WIN32)
    quillora_windows_sign_command(sign "${plugin_file}")
  endif()
  file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS "${assets}/*")
  add_custom_command(OUTPUT "${plugin_file}"
    COMMAND $<TARGET_FILE:quillora-pack> --quiet --force "${assets}" ${maker}
            -o "${plugin_file}" --template $<TARGET_FILE:quillora_template>
    ${sign}
    DEPENDS quillora-pack quillora_template $<TARGET_FILE:quillora_template> ${asset_files}
    COMMENT "Writing ${plugin_file}"
    VERBATIM)
  quillora_written_plugin(${arg_TARGET} "${plugin_file}")
  set_target_properties(${arg_TARGET} PROPERTIES QUILLORA_RESOURCES_DIR "${resources_dir}")
endfunction()
