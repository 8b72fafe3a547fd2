# Third-party code, all from Debian: its packages (see scripts/bootstrap), and for the
# Windows builds the source package of libdeflate. Nothing is vendored.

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
  # Coverage, but no comparison tracing: the range decoder compares random 32-bit values
  # on every bit, which made that tracing most of the fuzzers' time and told them nothing
  # about our own code's branches.
  target_compile_options(lzma_sdk PRIVATE ${QUILLORA_FUZZ_OPTIONS} -fno-sanitize-coverage=trace-cmp)
endif()

find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# libdeflate inflates the frames in stored form (one IDAT, filter None on every row) about
# 2.5 times as fast as stb_image's inflate. Debian builds it for the build machine only:
# a MinGW-w64 build compiles the decompressor from the package's source, which
# scripts/fetch-libdeflate-source (run by scripts/bootstrap) puts in build/third_party.
# Where neither is there, every frame goes through stb_image.
set(QUILLORA_LIBDEFLATE_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/third_party/libdeflate-1.14"
  CACHE PATH "libdeflate's source, compiled where the system has no build of it (MinGW-w64)")
if(NOT WIN32)
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
  find_library(LIBDEFLATE_LIBRARY NAMES libdeflate.a deflate)
endif()
if(LIBDEFLATE_INCLUDE_DIR AND LIBDEFLATE_LIBRARY)
  add_library(libdeflate INTERFACE)
  target_include_directories(libdeflate SYSTEM INTERFACE ${LIBDEFLATE_INCLUDE_DIR})
  target_link_libraries(libdeflate INTERFACE ${LIBDEFLATE_LIBRARY})
  target_compile_definitions(libdeflate INTERFACE QUILLORA_HAVE_LIBDEFLATE)
  # Linked in statically: its licence goes with what is installed.
  set(QUILLORA_LIBDEFLATE_NOTICE /usr/share/doc/libdeflate-dev/copyright)
elseif(WIN32 AND EXISTS "${QUILLORA_LIBDEFLATE_SOURCE_DIR}/libdeflate.h")
  # The decompressor, zlib's wrapper and the checksums: all that the frames need.
  set(source "${QUILLORA_LIBDEFLATE_SOURCE_DIR}")
  add_library(libdeflate_decompress STATIC
    ${source}/lib/deflate_decompress.c
    ${source}/lib/zlib_decompress.c
    ${source}/lib/adler32.c
    ${source}/lib/crc32.c
    ${source}/lib/utils.c
    ${source}/lib/x86/cpu_features.c)
  target_include_directories(libdeflate_decompress SYSTEM PUBLIC ${source})
  set_target_properties(libdeflate_decompress PROPERTIES C_STANDARD 99)
  target_compile_options(libdeflate_decompress PRIVATE -O2)
  add_library(libdeflate INTERFACE)
  target_link_libraries(libdeflate INTERFACE libdeflate_decompress)
  target_compile_definitions(libdeflate INTERFACE QUILLORA_HAVE_LIBDEFLATE)
  set(QUILLORA_LIBDEFLATE_NOTICE "${source}/COPYING")
  message(STATUS "libdeflate: compiled from ${source}")
else()
  message(STATUS "libdeflate not found: frames are decoded by stb_image alone")
endif()

# stb_image is header-only; the implementation is compiled once inside png/.
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
add_library(stb_image INTERFACE)
target_include_directories(stb_image SYSTEM INTERFACE ${STB_INCLUDE_DIR})

find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
add_library(cli11 INTERFACE)
target_include_directories(cli11 SYSTEM INTERFACE ${CLI11_INCLUDE_DIR})
