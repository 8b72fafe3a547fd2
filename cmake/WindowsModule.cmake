# Windows module helpers: the version block (VERSIONINFO) of a DLL, the Windows form of
# the template plug-in, and the signing of written plug-ins. Used by the Windows build only.
#
# quillora_windows_version_resource(TARGET target FILE_NAME name DESCRIPTION text
#                                   [VERSION a.b.c.d] [RCDATA name=file ...])
#   Adds a resource script to target holding its version block, identifier 1, language
#   neutral: fixed part VERSION twice, mask 0x3F, flags 0, VOS__WINDOWS32, VFT_DLL,
#   subtype 0; one string table "000004b0" with Comments, CompanyName, FileDescription,
#   FileVersion, InternalName, LegalCopyright, LegalTrademarks, OriginalFilename,
#   ProductName, ProductVersion and "Assembly Version", in that order; translation
#   0x0000/0x04B0. FILE_NAME is the InternalName and OriginalFilename. COMPANY,
#   COPYRIGHT, PRODUCT and DESCRIPTION default to plugin/identity.cmake's settings,
#   VERSION to the project's version. Each RCDATA
#   item adds a raw data resource of that name holding the file's bytes.
#
# quillora_windows_dll(TARGET target DESCRIPTION text)
#   A support DLL such as Velmara: <target>.dll with its version block (FileDescription
#   text, "<OUTPUT_NAME>.dll" as its file names, the project's version) and the signing step.
#
# quillora_windows_plugin_exports(target)
#   The plug-in's Windows form for the template (plugin/TemplatePlugin.cmake): a .dll with
#   the export table of plugin/windows/plugin.def (GetName @1, GetImages @2). Its resource
#   area is the RCDATA resource named QUILLORA_FORMAT_AREA_RESOURCE
#   (plugin_format/format_names.h; read by plugin/resource_view_windows.cpp), which the
#   template adds with its version block. Animation plug-ins are not linked: they are
#   written from the template (plugin/AnimationPlugin.cmake), and signed then
#   (quillora_windows_sign_command).
#
# Linked modules end with quillora_windows_module_finish(target [UNSIGNED]): the resource
# section made read-only (GNU ld always writes .rsrc writable; scripts/readonly-resources),
# then signing and the header checksum (scripts/sign); UNSIGNED (the template, which the
# writer takes unsigned only) sets the checksum alone.
#
# quillora_windows_sign_command(out file)
#   Sets out to the COMMAND arguments that sign a written plug-in file when the build
#   signs (cmake/WindowsSigning.cmake), or to nothing: the writer sets the checksum.
#
# What runs when Windows loads one of these DLLs. None of our own code runs at load: the
# plug-in and Velmara have no global constructors, and their thread-local data
# (Velmara's last error, stb_image's failure text) is GCC's emulated TLS, made on a
# thread's first use. What does run comes from MinGW-w64's CRT and the runtime libraries
# linked in statically; tests/windows/check_pe_module.py checks that nothing else is there:
#  - the entry point DllMainCRTStartup (crtdll.c): on process attach it runs the C
#    initialisers of .CRT$XI (pre_c_init: the CRT's own state), applies MinGW's
#    pseudo-relocations and calls the global constructors; on detach it runs the atexit
#    list. In between it calls DllMain, the CRT's stub that returns TRUE.
#  - the global constructors (__CTOR_LIST__): libgcc's register_frame_ctor (registers
#    unwind tables when a module carries DWARF ones), libstdc++'s emergency pool for
#    exceptions thrown when memory is short (eh_alloc.cc, the _GLOBAL__sub_I of
#    __gnu_cxx::__freeres), and in Velmara also libstdc++'s error categories
#    (system_error.cc).
#  - three TLS callbacks (.CRT$XL*), called at every thread's start and exit:
#    __dyn_tls_init (tlssup.c: sets up the module's TLS slots on a new thread),
#    __dyn_tls_dtor (runs the destructors C++ registered for the ending thread's
#    thread_local objects) and __dyn_tls_pthread (winpthreads: frees the ending
#    thread's pthread data, where emulated TLS, std::thread and std::mutex keep theirs).
# They stay: removing them would mean a CRT of our own for exceptions, threads and
# thread-local data, and none of them reads input, keeps plug-in state or starts a thread.
include_guard(GLOBAL)

# The project's version (quillora_project_version) is read from the built-in
# animation's version.txt by the top-level CMakeLists.txt, before any of these functions
# is called.
include(${CMAKE_CURRENT_LIST_DIR}/../plugin/identity.cmake)

set(QUILLORA_WINDOWS_TEMPLATE_DIR "${CMAKE_CURRENT_LIST_DIR}/../plugin/windows" CACHE INTERNAL
    "The Windows resource script and export templates")

# Resource-script string literal: a double quote is written twice.
function(quillora_rc_escape out text)
  if(text MATCHES "[\r\n]")
    message(FATAL_ERROR "A version block value may not hold a line break: \"${text}\"")
  endif()
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(quillora_windows_version_resource)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "TARGET;FILE_NAME;DESCRIPTION;VERSION;COMPANY;COPYRIGHT;PRODUCT" "RCDATA")
  foreach(required TARGET FILE_NAME)
    if(NOT arg_${required})
      message(FATAL_ERROR "quillora_windows_version_resource: ${required} is required")
    endif()
  endforeach()
  if(NOT arg_VERSION)
    quillora_project_version(arg_VERSION)
  endif()
  quillora_maker_defaults()
  if(NOT arg_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "quillora_windows_version_resource: VERSION \"${arg_VERSION}\" is not a.b.c.d")
  endif()

  string(REPLACE "." "," QUILLORA_VI_VERSION_COMMAS "${arg_VERSION}")
  set(QUILLORA_VI_VERSION "${arg_VERSION}")
  quillora_rc_escape(QUILLORA_VI_FILE_NAME "${arg_FILE_NAME}")
  quillora_rc_escape(QUILLORA_VI_DESCRIPTION "${arg_DESCRIPTION}")
  quillora_rc_escape(QUILLORA_VI_COMPANY "${arg_COMPANY}")
  quillora_rc_escape(QUILLORA_VI_COPYRIGHT "${arg_COPYRIGHT}")
  quillora_rc_escape(QUILLORA_VI_PRODUCT "${arg_PRODUCT}")

  set(QUILLORA_VI_EXTRA "")
  set(data_files)
  foreach(item IN LISTS arg_RCDATA)
    if(NOT item MATCHES "^([A-Z_][A-Z0-9_]*)=(.+)$")
      message(FATAL_ERROR "quillora_windows_version_resource: RCDATA \"${item}\" is not NAME=file")
    endif()
    set(data_name "${CMAKE_MATCH_1}")
    get_filename_component(data_file "${CMAKE_MATCH_2}" ABSOLUTE)
    if(data_file MATCHES "[\"\\\\]")
      message(FATAL_ERROR "quillora_windows_version_resource: unusable path ${data_file}")
    endif()
    string(APPEND QUILLORA_VI_EXTRA "${data_name} RCDATA \"${data_file}\"\n")
    list(APPEND data_files "${data_file}")
  endforeach()

  set(script "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_version_info.rc")
  configure_file("${QUILLORA_WINDOWS_TEMPLATE_DIR}/version_info.rc.in" "${script}" @ONLY)
  target_sources(${arg_TARGET} PRIVATE "${script}")
  if(data_files)
    set_source_files_properties("${script}" PROPERTIES OBJECT_DEPENDS "${data_files}")
  endif()
endfunction()

# The steps after linking, in this order: what they change must be in place before the
# checksum and the signature are made.
function(quillora_windows_module_finish target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNSIGNED" "" "")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/readonly-resources"
            "$<TARGET_FILE:${target}>"
    VERBATIM)
  if(arg_UNSIGNED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/sign" --checksum-only
              "$<TARGET_FILE:${target}>"
      VERBATIM)
  else()
    quillora_sign_module(${target})
  endif()
endfunction()

function(quillora_windows_sign_command out file)
  set(command)
  if(QUILLORA_SIGNING)
    set(command COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/scripts/sign"
                --settings "${QUILLORA_SIGNING_SETTINGS_FILE}" "${file}")
  endif()
  set(${out} ${command} PARENT_SCOPE)
endfunction()

function(quillora_windows_dll)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;DESCRIPTION" "")
  if(NOT arg_TARGET OR NOT arg_DESCRIPTION)
    message(FATAL_ERROR "quillora_windows_dll: TARGET and DESCRIPTION are required")
  endif()
  get_target_property(output_name ${arg_TARGET} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name "${arg_TARGET}")
  endif()
  set_target_properties(${arg_TARGET} PROPERTIES PREFIX "" SUFFIX ".dll")
  quillora_windows_version_resource(TARGET ${arg_TARGET}
    FILE_NAME "${output_name}.dll" DESCRIPTION "${arg_DESCRIPTION}")
  quillora_windows_module_finish(${arg_TARGET})
endfunction()

function(quillora_windows_plugin_exports target)
  target_sources(${target} PRIVATE "${QUILLORA_WINDOWS_TEMPLATE_DIR}/plugin.def")
  # ole32: the COM task allocator that GetName's buffer comes from.
  target_link_libraries(${target} PRIVATE ole32)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll")
endfunction()
