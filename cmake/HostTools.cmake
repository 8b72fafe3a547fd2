# The build-time tools of a cross build (the packer), built for the build machine by the
# cross build itself: the same source tree, configured once more with the build machine's
# own compiler in <build>/host-tools, building only the packer. Nothing has to be built
# before, and the packer is rebuilt whenever its sources change (its build is part of
# every build; when nothing changed it takes a fraction of a second).
#
# QUILLORA_PACK_EXECUTABLE names a packer to use instead (for example a native build's),
# which must exist when configuring.
#
# Defines the imported executable quillora-pack, which the packing steps run.
include_guard(GLOBAL)
include(ExternalProject)

set(QUILLORA_PACK_EXECUTABLE "" CACHE FILEPATH
    "A packer built for the build machine to use instead of building one (empty: build it)")

if(QUILLORA_PACK_EXECUTABLE)
  if(NOT EXISTS "${QUILLORA_PACK_EXECUTABLE}")
    message(FATAL_ERROR "QUILLORA_PACK_EXECUTABLE ${QUILLORA_PACK_EXECUTABLE} does not exist: "
                        "build it first, or leave QUILLORA_PACK_EXECUTABLE empty and the "
                        "packer is built as part of this build")
  endif()
  set(quillora_pack "${QUILLORA_PACK_EXECUTABLE}")
else()
  set(quillora_host_tools "${CMAKE_BINARY_DIR}/host-tools")
  set(quillora_pack "${quillora_host_tools}/tools/pack/quillora-pack")
  ExternalProject_Add(quillora_host_tools
    SOURCE_DIR "${CMAKE_SOURCE_DIR}"
    BINARY_DIR "${quillora_host_tools}"
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQUILLORA_TESTS=OFF -DQUILLORA_SDK_TESTS=OFF
    BUILD_COMMAND "${CMAKE_COMMAND}" --build "${quillora_host_tools}" --target quillora-pack
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${quillora_pack}"
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endif()

add_executable(quillora-pack IMPORTED GLOBAL)
set_target_properties(quillora-pack PROPERTIES IMPORTED_LOCATION "${quillora_pack}")
