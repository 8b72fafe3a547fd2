# The plug-ins' identity settings: who ships them, as build settings. A plug-in's identity
# (the Windows version block, the identity note of the Linux module, what `quillora info`
# shows for both) is written by the one writer (plugin_format/plugin_writer.h) from the
# animation's assets folder (name.txt, version.txt, identity.json) and, for the texts
# that identity.json does not state, these settings: `quillora pack` has them compiled
# in (plugin_format/identity_defaults.h.in), the build hands them to its packer
# (AnimationPlugin.cmake). The template plug-in and Velmara.dll carry them too.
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
