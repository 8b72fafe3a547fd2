# Import libraries of a DLL for both Windows toolchains. The link itself writes the MinGW
# one (<name>.dll.a) and, asked here, the module definition of what the DLL exports
# (<name>.def); dlltool turns that definition into the import library that MSVC's linker
# reads (<name>.lib). Both name the same exports, undecorated (x86-64 has one calling
# convention).
#
# quillora_msvc_import_library(TARGET target OUT var)
#   Sets var to the .def and .lib files, made whenever the DLL is linked (target
#   <target>_msvc_import_library, part of ALL).
include_guard(GLOBAL)

if(NOT CMAKE_DLLTOOL)  # found beside the compiler by CMake's MinGW support
  message(FATAL_ERROR "No dlltool for ${CMAKE_C_COMPILER}: install binutils-mingw-w64-x86-64")
endif()

function(quillora_msvc_import_library)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;OUT" "")
  set(folder "${PROJECT_BINARY_DIR}/import_libraries")
  set(definition "${folder}/${arg_TARGET}.def")
  set(library "${folder}/${arg_TARGET}.lib")
  file(MAKE_DIRECTORY "${folder}")
  target_link_options(${arg_TARGET} PRIVATE "LINKER:--output-def,${definition}")
  add_custom_command(OUTPUT "${library}"
    COMMAND "${CMAKE_DLLTOOL}" --machine i386:x86-64 --input-def "${definition}"
            --dllname "$<TARGET_FILE_NAME:${arg_TARGET}>" --output-lib "${library}"
    DEPENDS ${arg_TARGET}
    COMMENT "Making the MSVC import library ${arg_TARGET}.lib"
    VERBATIM)
  add_custom_target(${arg_TARGET}_msvc_import_library ALL DEPENDS "${library}")
  set(${arg_OUT} "${definition}" "${library}" PARENT_SCOPE)
endfunction()
