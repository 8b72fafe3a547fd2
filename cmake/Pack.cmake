# quillora_pack_assets(TARGET target ASSETS dir OUTPUT_DIR dir)
# Runs the packer on an assets folder at build time. The output folder then holds the two
# resources under their names (plugin_format/format_names.cmake), "resources.bin" (the
# resource area that the plug-in carries) and "ImageSet.nrbf" (the uncompressed stream, for
# inspection). The custom target rebuilds when any asset changes, replacing the folder
# whole (--force); the folder's parent must exist.
function(quillora_pack_assets)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;ASSETS;OUTPUT_DIR" "")
  file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS "${arg_ASSETS}/*")
  set(outputs
    "${arg_OUTPUT_DIR}/${QUILLORA_FORMAT_PAYLOAD_RESOURCE}"
    "${arg_OUTPUT_DIR}/${QUILLORA_FORMAT_NAME_RESOURCE}"
    "${arg_OUTPUT_DIR}/resources.bin"
    "${arg_OUTPUT_DIR}/ImageSet.nrbf")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND $<TARGET_FILE:quillora-pack> --force --stream "${arg_OUTPUT_DIR}/ImageSet.nrbf"
            "${arg_ASSETS}" "${arg_OUTPUT_DIR}"
    DEPENDS quillora-pack ${asset_files}
    COMMENT "Packing ${arg_ASSETS}"
    VERBATIM)
  add_custom_target(${arg_TARGET} ALL DEPENDS ${outputs})
endfunction()

# quillora_resource_area(TARGET target OUTPUT file RESOURCES file...)
# Lays a resource area from resource files given in the area's order (payload, then
# name); fewer files give an area that holds fewer resources. Used for test fixtures.
function(quillora_resource_area)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;OUTPUT" "RESOURCES;DEPENDS")
  add_custom_command(
    OUTPUT "${arg_OUTPUT}"
    COMMAND $<TARGET_FILE:quillora-pack> --force --area "${arg_OUTPUT}" ${arg_RESOURCES}
    DEPENDS quillora-pack ${arg_RESOURCES} ${arg_DEPENDS}
    VERBATIM)
  add_custom_target(${arg_TARGET} ALL DEPENDS "${arg_OUTPUT}")
endfunction()
