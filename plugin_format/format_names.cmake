# The plug-in file's names for CMake, read from plugin_format/format_names.h, their one
# home: QUILLORA_FORMAT_AREA_RESOURCE, QUILLORA_FORMAT_AREA_SECTION,
# QUILLORA_FORMAT_AREA_SYMBOL, QUILLORA_FORMAT_IDENTITY_SECTION,
# QUILLORA_FORMAT_IDENTITY_OWNER, QUILLORA_FORMAT_IDENTITY_TYPE and the two resource
# names QUILLORA_FORMAT_PAYLOAD_RESOURCE and QUILLORA_FORMAT_NAME_RESOURCE, as cache
# entries so that functions called from any directory see them. A change of either
# header reconfigures.
include_guard(GLOBAL)

set(quillora_format_names_header "${CMAKE_CURRENT_LIST_DIR}/format_names.h")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${quillora_format_names_header}")
file(STRINGS "${quillora_format_names_header}" quillora_format_name_lines
  REGEX "^#define QUILLORA_FORMAT_[A-Z_]+ ")
foreach(quillora_line IN LISTS quillora_format_name_lines)
  # A text (no quote or backslash in it) or a number.
  if(quillora_line MATCHES "^#define (QUILLORA_FORMAT_[A-Z_]+) \"([^\"\\\\]+)\"$")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" CACHE INTERNAL "From plugin_format/format_names.h")
  elseif(quillora_line MATCHES "^#define (QUILLORA_FORMAT_[A-Z_]+) ([0-9]+)$")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" CACHE INTERNAL "From plugin_format/format_names.h")
  else()
    message(FATAL_ERROR "plugin_format/format_names.h: cannot read \"${quillora_line}\"")
  endif()
endforeach()
# The two resource names, from the public header that spells them (format_names.h takes
# them from there too): QUILLORA_FORMAT_PAYLOAD_RESOURCE, QUILLORA_FORMAT_NAME_RESOURCE.
set(quillora_plugin_abi_header "${CMAKE_CURRENT_LIST_DIR}/../include/quillora/plugin_abi.h")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${quillora_plugin_abi_header}")
file(STRINGS "${quillora_plugin_abi_header}" quillora_format_name_lines
  REGEX "^#define QUILLORA_(PAYLOAD|NAME)_RESOURCE \"")
foreach(quillora_line IN LISTS quillora_format_name_lines)
  if(quillora_line MATCHES "^#define QUILLORA_(PAYLOAD|NAME)_RESOURCE \"([^\"\\\\]+)\"$")
    set(QUILLORA_FORMAT_${CMAKE_MATCH_1}_RESOURCE "${CMAKE_MATCH_2}" CACHE INTERNAL
      "From include/quillora/plugin_abi.h")
  endif()
endforeach()
foreach(quillora_name AREA_RESOURCE AREA_SECTION AREA_SYMBOL IDENTITY_SECTION IDENTITY_OWNER
                      IDENTITY_TYPE PAYLOAD_RESOURCE NAME_RESOURCE)
  if(NOT DEFINED QUILLORA_FORMAT_${quillora_name})
    message(FATAL_ERROR "plugin_format/format_names.h defines no QUILLORA_FORMAT_${quillora_name}")
  endif()
endforeach()
