# The plug-in's identity: who ships it and what it is called, as build settings. Every
# place that names the maker or the version reads it from here or from the animation's
# assets folder, never from code: the Windows version block (VERSIONINFO), the identity
# note of the Linux module, and what `quillora info` shows for both.
#
# Override any of the settings at configure time, e.g.
#   cmake --preset windows -DQUILLORA_COMPANY_NAME="Example Studio"
include_guard(GLOBAL)

set(QUILLORA_PRODUCT_NAME "Quillora" CACHE STRING
    "Product name and title of the plug-ins (version block ProductName, FileDescription)")
set(QUILLORA_COMPANY_NAME "Quillora" CACHE STRING
    "The maker's company name (version block CompanyName)")
set(QUILLORA_COPYRIGHT "Copyright (C) 2026 Quillora" CACHE STRING
    "The maker's copyright line (version block LegalCopyright)")
set(QUILLORA_PLUGIN_GUID "6a77b605-752c-4165-a52d-e97a7301a8f0" CACHE STRING
    "The plug-in's one fixed GUID")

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
