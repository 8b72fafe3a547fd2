# Third-party code, all from Debian packages (see scripts/bootstrap). Nothing is vendored.

# LZMA SDK: Debian's lzma-dev ships the C sources; build the encoder, decoder and
# match finder single-threaded.
find_path(LZMA_SDK_DIR LzmaEnc.c PATHS /usr/include/lzma REQUIRED NO_DEFAULT_PATH)
add_library(lzma_sdk STATIC
  ${LZMA_SDK_DIR}/LzmaEnc.c
  ${LZMA_SDK_DIR}/LzmaDec.c
  ${LZMA_SDK_DIR}/LzFind.c)
target_include_directories(lzma_sdk SYSTEM PUBLIC ${LZMA_SDK_DIR})
target_compile_definitions(lzma_sdk PUBLIC _7ZIP_ST)
set_target_properties(lzma_sdk PROPERTIES C_STANDARD 99)
# Optimised in every build type: every GetImages call runs the decoder over the whole
# payload, and the test suites call it thousands of times.
target_compile_options(lzma_sdk PRIVATE -O2)
target_compile_options(lzma_sdk PRIVATE ${QUILLORA_SANITIZER_OPTIONS})
if(QUILLORA_FUZZ)
  target_compile_options(lzma_sdk PRIVATE ${QUILLORA_FUZZ_OPTIONS})
endif()

find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# stb_image is header-only; the implementation is compiled once inside imageset/.
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
add_library(stb_image INTERFACE)
target_include_directories(stb_image SYSTEM INTERFACE ${STB_INCLUDE_DIR})

find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
add_library(cli11 INTERFACE)
target_include_directories(cli11 SYSTEM INTERFACE ${CLI11_INCLUDE_DIR})
