# Third-party code, all from Debian: its packages (see scripts/bootstrap), and for the
# Windows builds the source packages of libdeflate, giflib and libwebp. Nothing is vendored.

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

# The Debian source packages of scripts/debian-sources.txt, fetched by
# scripts/fetch-debian-source (run by scripts/bootstrap) into build/third_party, for the
# libraries that Debian builds for the build machine only. Each has a cache variable
# QUILLORA_<PACKAGE>_SOURCE_DIR naming its folder.
set(quillora_debian_sources "${PROJECT_SOURCE_DIR}/scripts/debian-sources.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${quillora_debian_sources}")
file(STRINGS "${quillora_debian_sources}" quillora_debian_source_lines REGEX "^[a-z]")
foreach(line IN LISTS quillora_debian_source_lines)
  string(REGEX MATCH "^([a-z0-9.+-]+) +([^ ]+)" matched "${line}")
  set(package "${CMAKE_MATCH_1}")
  set(version "${CMAKE_MATCH_2}")
  string(TOUPPER "${package}" variable)
  # The folder is named for the upstream version: no epoch, no Debian revision.
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${version}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
  set(QUILLORA_${variable}_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/third_party/${package}-${upstream}"
    CACHE PATH "The source of Debian's ${package} package (scripts/fetch-debian-source)")
endforeach()

# libdeflate inflates the frames in stored form (one IDAT, filter None on every row) about
# 2.5 times as fast as stb_image's inflate. A MinGW-w64 build compiles the decompressor
# from the Debian source package. Where neither is there, every frame goes through
# stb_image.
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

# giflib and libwebp, for `quillora import` (the decoders) and `quillora export` (the
# encoders): quillora_giflib and quillora_libwebp (decoder, encoder, demuxer, muxer).
# Debian's packages on Linux; for MinGW-w64 and for the web (emscripten) compiled from the
# Debian source packages, which those builds need (scripts/bootstrap fetches them).
if(QUILLORA_WINDOWS_TEMPLATE_ONLY)
  # The template plug-in's cross build (cmake/WindowsTemplate.cmake) needs neither.
elseif(WIN32 OR EMSCRIPTEN)
  foreach(package GIFLIB LIBWEBP)
    if(NOT EXISTS "${QUILLORA_${package}_SOURCE_DIR}/COPYING")
      message(FATAL_ERROR "${QUILLORA_${package}_SOURCE_DIR} is missing: the Windows and web builds "
                          "compile it from Debian's source package; run scripts/bootstrap "
                          "(or scripts/fetch-debian-source)")
    endif()
  endforeach()
  set(source "${QUILLORA_GIFLIB_SOURCE_DIR}")
  add_library(quillora_giflib STATIC
    ${source}/dgif_lib.c ${source}/egif_lib.c ${source}/gifalloc.c ${source}/gif_err.c
    ${source}/gif_font.c ${source}/gif_hash.c ${source}/openbsd-reallocarray.c
    ${source}/quantize.c)
  target_include_directories(quillora_giflib SYSTEM PUBLIC ${source})
  set_target_properties(quillora_giflib PROPERTIES C_STANDARD 99)
  target_compile_options(quillora_giflib PRIVATE -O2 -w)

  # The whole library, single-threaded: the SIMD code that the compiler's target allows
  # (SSE2 on x86-64) is chosen by libwebp's own headers.
  set(source "${QUILLORA_LIBWEBP_SOURCE_DIR}")
  file(GLOB libwebp_sources CONFIGURE_DEPENDS
    ${source}/src/dec/*.c ${source}/src/demux/*.c ${source}/src/dsp/*.c ${source}/src/enc/*.c
    ${source}/src/mux/*.c ${source}/src/utils/*.c ${source}/sharpyuv/*.c)
  add_library(quillora_libwebp STATIC ${libwebp_sources})
  target_include_directories(quillora_libwebp SYSTEM PUBLIC ${source}/src PRIVATE ${source})
  set_target_properties(quillora_libwebp PROPERTIES C_STANDARD 99)
  target_compile_options(quillora_libwebp PRIVATE -O2 -w)
  # Linked in statically: their licences go with what is installed.
  set(QUILLORA_GIFLIB_NOTICE "${QUILLORA_GIFLIB_SOURCE_DIR}/COPYING")
  set(QUILLORA_LIBWEBP_NOTICE "${QUILLORA_LIBWEBP_SOURCE_DIR}/COPYING")
  message(STATUS "giflib, libwebp: compiled from ${QUILLORA_GIFLIB_SOURCE_DIR}, ${source}")
else()
  find_package(GIF REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpmux libwebpdemux)
  add_library(quillora_giflib INTERFACE)
  target_link_libraries(quillora_giflib INTERFACE ${GIF_LIBRARIES})
  target_include_directories(quillora_giflib SYSTEM INTERFACE ${GIF_INCLUDE_DIR})
  add_library(quillora_libwebp INTERFACE)
  target_link_libraries(quillora_libwebp INTERFACE PkgConfig::WEBP)
endif()

# stb_image is header-only; the implementation is compiled once inside png/.
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
add_library(stb_image INTERFACE)
target_include_directories(stb_image SYSTEM INTERFACE ${STB_INCLUDE_DIR})

find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
add_library(cli11 INTERFACE)
target_include_directories(cli11 SYSTEM INTERFACE ${CLI11_INCLUDE_DIR})
