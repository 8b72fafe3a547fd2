# The plug-in's identity: who ships it and what it is called, as build settings. Every
# place that names the maker or the version reads it from here or from the animation's
# assets folder, never from code: the Windows version block (VERSIONINFO), the identity
# note of the Linux module, and what `quillora info` shows for both.
#
# Override any of the settings at configure time, e.g.
#   cmake --preset windows -DQUILLORA_COMPANY_NAME="Example Studio"
include_guard(GLOBAL)

# The plug-in file's names (the identity note's section, owner and type among them).
include("${CMAKE_CURRENT_LIST_DIR}/../plugin_format/format_names.cmake")

set(QUILLORA_PRODUCT_NAME "Quillora" CACHE STRING
    "Default product name and description of the plug-ins (version block ProductName, FileDescription)")
set(QUILLORA_COMPANY_NAME "Quillora" CACHE STRING
    "Default company name of the plug-ins (version block CompanyName)")
set(QUILLORA_COPYRIGHT "Copyright (C) 2026 Quillora" CACHE STRING
    "Default copyright line of the plug-ins (version block LegalCopyright)")
# A plug-in's Guid is the name-based UUID (version 5, SHA-1) of its animation's name in
# this namespace: the same animation always gets the same one, two animations never share
# one. plugin_format/name_uuid.h names the same namespace for `quillora pack`.
set(QUILLORA_PLUGIN_GUID_NAMESPACE "016905eb-2d50-4c05-a8a5-a9a4be32a95d" CACHE INTERNAL
    "The namespace of the plug-ins' name-based Guids")

# The project's own version, kept as a global property (set by the top-level
# CMakeLists.txt), so that the functions below find it from any directory, also in a
# project that includes this one with add_subdirectory.
function(quillora_project_version out)
  get_property(version GLOBAL PROPERTY QUILLORA_VERSION)
  if(NOT version)
    message(FATAL_ERROR "quillora_project_version: the project's version is not known yet "
                        "(global property QUILLORA_VERSION)")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# quillora_maker_defaults()
#   In a function that parsed COMPANY, COPYRIGHT, DESCRIPTION and PRODUCT with
#   cmake_parse_arguments(... arg ...): each one not given takes the setting above; one
#   given as empty stays empty, as `quillora pack` keeps it.
macro(quillora_maker_defaults)
  foreach(quillora_part COMPANY QUILLORA_COMPANY_NAME COPYRIGHT QUILLORA_COPYRIGHT
                        DESCRIPTION QUILLORA_PRODUCT_NAME PRODUCT QUILLORA_PRODUCT_NAME)
    if(NOT DEFINED quillora_key)
      set(quillora_key "${quillora_part}")
      continue()
    endif()
    if(quillora_key IN_LIST arg_KEYWORDS_MISSING_VALUES)
      set(arg_${quillora_key} "")
    elseif(NOT DEFINED arg_${quillora_key})
      set(arg_${quillora_key} "${${quillora_part}}")
    endif()
    unset(quillora_key)
  endforeach()
endmacro()

# quillora_animation_identity(ASSETS dir NAME name OUT_PREFIX p)
#   The maker's texts and Guid of the animation's plug-in: p_COMPANY, p_COPYRIGHT,
#   p_DESCRIPTION, p_PRODUCT from <dir>/identity.json where it states them (keys
#   CompanyName, LegalCopyright, FileDescription, ProductName; docs/authoring.md), the
#   settings above otherwise; p_GUID from the name. `quillora pack` reads the file by the
#   same rules (plugin_format/plugin_identity.h).
function(quillora_animation_identity)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "ASSETS;NAME;OUT_PREFIX" "")
  set(COMPANY "${QUILLORA_COMPANY_NAME}")
  set(COPYRIGHT "${QUILLORA_COPYRIGHT}")
  set(DESCRIPTION "${QUILLORA_PRODUCT_NAME}")
  set(PRODUCT "${QUILLORA_PRODUCT_NAME}")
  set(file "${arg_ASSETS}/identity.json")
  # A folder that gains or loses the file reconfigures too.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${arg_ASSETS}")
  if(EXISTS "${file}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" json)
    string(JSON type ERROR_VARIABLE error TYPE "${json}")
    if(error OR NOT type STREQUAL "OBJECT")
      message(FATAL_ERROR "${file}: expected a JSON object of strings")
    endif()
    string(JSON count LENGTH "${json}")
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(index RANGE ${last})
        string(JSON key MEMBER "${json}" ${index})
        string(JSON value_type TYPE "${json}" "${key}")
        if(NOT value_type STREQUAL "STRING")
          message(FATAL_ERROR "${file}: \"${key}\" is not a string")
        endif()
        string(JSON value GET "${json}" "${key}")
        if(key STREQUAL "CompanyName")
          set(COMPANY "${value}")
        elseif(key STREQUAL "LegalCopyright")
          set(COPYRIGHT "${value}")
        elseif(key STREQUAL "FileDescription")
          set(DESCRIPTION "${value}")
        elseif(key STREQUAL "ProductName")
          set(PRODUCT "${value}")
        else()
          message(FATAL_ERROR "${file}: unknown key \"${key}\", expected CompanyName, "
                              "LegalCopyright, FileDescription or ProductName")
        endif()
      endforeach()
    endif()
  endif()
  string(UUID GUID NAMESPACE "${QUILLORA_PLUGIN_GUID_NAMESPACE}" NAME "${arg_NAME}" TYPE SHA1)
  foreach(part COMPANY COPYRIGHT DESCRIPTION PRODUCT GUID)
    set(${arg_OUT_PREFIX}_${part} "${${part}}" PARENT_SCOPE)
  endforeach()
endfunction()

# quillora_read_animation_version(ASSETS dir OUT var [OUT_COMMAS var])
#   Reads <dir>/version.txt (the one place where a plug-in's version is written), checks
#   that it has the four-part form a.b.c.d with each part 0..65535, and sets var to the
#   text (e.g. "1.0.4.0") and, if asked, the comma form for resource scripts ("1,0,4,0").
#   A change of the file reconfigures the build.
function(quillora_read_animation_version)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "ASSETS;OUT;OUT_COMMAS" "")
  set(file "${arg_ASSETS}/version.txt")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "quillora_read_animation_version: ${file} does not exist")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" version)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "quillora_read_animation_version: ${file} holds \"${version}\", "
                        "expected four numbers a.b.c.d and nothing else (no line end)")
  endif()
  foreach(part 1 2 3 4)
    if(CMAKE_MATCH_${part} GREATER 65535)
      message(FATAL_ERROR "quillora_read_animation_version: part ${part} of \"${version}\" "
                          "in ${file} exceeds 65535")
    endif()
  endforeach()
  set(${arg_OUT} "${version}" PARENT_SCOPE)
  if(arg_OUT_COMMAS)
    string(REPLACE "." "," commas "${version}")
    set(${arg_OUT_COMMAS} "${commas}" PARENT_SCOPE)
  endif()
endfunction()

# The identity note of an ELF plug-in: the strings of the Windows version block, read by
# `quillora info` without loading the file (plugin_format/module_identity.cpp), and by readelf -n.
#
#   section  QUILLORA_FORMAT_IDENTITY_SECTION, .note.quillora.identity (SHT_NOTE,
#            allocated, 4-byte aligned)
#   note     owner QUILLORA_FORMAT_IDENTITY_OWNER ("Quillora"), type
#            QUILLORA_FORMAT_IDENTITY_TYPE (1); all three from plugin_format/format_names.h
#   desc     the entries back to back, each key NUL value NUL (UTF-8), in this order:
#            Comments, CompanyName, FileDescription, FileVersion, InternalName,
#            LegalCopyright, LegalTrademarks, OriginalFilename, ProductName,
#            ProductVersion, "Assembly Version" (the version block's string table), then
#            Guid (for which a version block has no place)
#
# InternalName and OriginalFilename are the module's own file name, <name>.so, as the
# version block's are <name>.dll: each names the file as this build writes it, so that a
# renamed file can be told from its original.
#
# quillora_identity_note_asm(OUT var FILE_NAME name VERSION a.b.c.d COMPANY text
#                            COPYRIGHT text DESCRIPTION text PRODUCT text GUID guid)
#   Sets var to assembler text (GNU as, ELF) that emits the note. plugin/area_segment.ld.in
#   places it at the end of the module; plugin_format/elf_plugin.cpp writes the same bytes.
function(quillora_identity_note_asm)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "OUT;FILE_NAME;VERSION;COMPANY;COPYRIGHT;DESCRIPTION;PRODUCT;GUID" "")
  foreach(required OUT FILE_NAME VERSION GUID)
    if(NOT arg_${required})
      message(FATAL_ERROR "quillora_identity_note_asm: ${required} is required")
    endif()
  endforeach()
  set(hex "")
  # One entry per call, so that no value passes through a CMake list.
  macro(quillora_identity_note_entry key value)
    string(HEX "${key}" key_hex)
    string(HEX "${value}" value_hex)
    string(APPEND hex "${key_hex}00${value_hex}00")
  endmacro()
  quillora_identity_note_entry("Comments" "")
  quillora_identity_note_entry("CompanyName" "${arg_COMPANY}")
  quillora_identity_note_entry("FileDescription" "${arg_DESCRIPTION}")
  quillora_identity_note_entry("FileVersion" "${arg_VERSION}")
  quillora_identity_note_entry("InternalName" "${arg_FILE_NAME}")
  quillora_identity_note_entry("LegalCopyright" "${arg_COPYRIGHT}")
  quillora_identity_note_entry("LegalTrademarks" "")
  quillora_identity_note_entry("OriginalFilename" "${arg_FILE_NAME}")
  quillora_identity_note_entry("ProductName" "${arg_PRODUCT}")
  quillora_identity_note_entry("ProductVersion" "${arg_VERSION}")
  quillora_identity_note_entry("Assembly Version" "${arg_VERSION}")
  quillora_identity_note_entry("Guid" "${arg_GUID}")
  string(LENGTH "${hex}" hex_length)
  math(EXPR desc_size "${hex_length} / 2")
  if(desc_size GREATER 16384)
    message(FATAL_ERROR "quillora_identity_note_asm: the identity strings take ${desc_size} "
                        "bytes, more than the 16384 a reader accepts")
  endif()
  # The owner with its NUL, padded to 4 bytes, then the strings; 16 bytes to a line.
  string(LENGTH "${QUILLORA_FORMAT_IDENTITY_OWNER}" owner_length)
  math(EXPR owner_size "${owner_length} + 1")
  string(HEX "${QUILLORA_FORMAT_IDENTITY_OWNER}" owner_hex)
  string(APPEND owner_hex "00")
  math(EXPR owner_padding "(4 - ${owner_size} % 4) % 4")
  while(owner_padding GREATER 0)
    string(APPEND owner_hex "00")
    math(EXPR owner_padding "${owner_padding} - 1")
  endwhile()
  set(all "${owner_hex}${hex}")
  string(LENGTH "${all}" all_length)
  set(bytes "")
  foreach(at RANGE 0 ${all_length} 32)
    string(SUBSTRING "${all}" ${at} 32 chunk)
    if(chunk STREQUAL "")
      break()
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," chunk "${chunk}")
    string(REGEX REPLACE ",$" "" chunk "${chunk}")
    string(APPEND bytes "\n  .byte ${chunk}")
  endforeach()
  set(${arg_OUT} "  .section ${QUILLORA_FORMAT_IDENTITY_SECTION},\"a\",@note
  .balign 4
  .long ${owner_size}
  .long ${desc_size}
  .long ${QUILLORA_FORMAT_IDENTITY_TYPE}${bytes}
  .balign 4
  .previous" PARENT_SCOPE)
endfunction()
