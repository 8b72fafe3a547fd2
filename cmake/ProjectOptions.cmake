# Warnings and sanitizers, applied per target through quillora_target_defaults().

# The sanitizers of the asan (QUILLORA_SANITIZE) and tsan (QUILLORA_TSAN) presets, one
# list for the compile and the link of every target, third-party code included.
if(QUILLORA_SANITIZE AND QUILLORA_TSAN)
  message(FATAL_ERROR "QUILLORA_SANITIZE and QUILLORA_TSAN exclude each other")
endif()
set(QUILLORA_SANITIZER_LINK_OPTIONS)
if(QUILLORA_SANITIZE)
  set(QUILLORA_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)
elseif(QUILLORA_TSAN)
  set(QUILLORA_SANITIZER_LINK_OPTIONS -fsanitize=thread)
endif()
# Shared libraries link with --no-undefined (every symbol they use resolved at link
# time). GCC links its sanitizer runtime into shared libraries too; clang leaves it out
# and expects it from the program (its shared ThreadSanitizer runtime does not start), so
# a clang sanitizer build links them without that check.
set(QUILLORA_NO_UNDEFINED "LINKER:--no-undefined")
if(QUILLORA_SANITIZER_LINK_OPTIONS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QUILLORA_NO_UNDEFINED "")
endif()
set(QUILLORA_SANITIZER_OPTIONS)
if(QUILLORA_SANITIZER_LINK_OPTIONS)
  set(QUILLORA_SANITIZER_OPTIONS ${QUILLORA_SANITIZER_LINK_OPTIONS} -fno-omit-frame-pointer
      $<$<BOOL:${QUILLORA_SANITIZE}>:-fno-sanitize-recover=all>)
endif()

# The fuzz preset's instrumentation: coverage for libFuzzer (the fuzz targets add the
# fuzzer itself) and ASan/UBSan, on every library and program.
set(QUILLORA_FUZZ_OPTIONS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
if(QUILLORA_FUZZ)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
    OUTPUT_VARIABLE QUILLORA_FUZZ_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

function(quillora_target_defaults target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wpedantic>)
  if(QUILLORA_SANITIZER_OPTIONS)
    target_compile_options(${target} PRIVATE ${QUILLORA_SANITIZER_OPTIONS})
    target_link_options(${target} PRIVATE ${QUILLORA_SANITIZER_LINK_OPTIONS})
  endif()
  if(QUILLORA_FUZZ)
    target_compile_options(${target} PRIVATE ${QUILLORA_FUZZ_OPTIONS})
    # One shared sanitizer runtime for programs and shared libraries alike (clang leaves
    # it out of shared libraries otherwise, which then fail --no-undefined). The fuzz
    # targets (property QUILLORA_FUZZER) link only static libraries and keep the static
    # runtime, which libFuzzer needs to come first.
    target_link_options(${target} PRIVATE -fsanitize=address,undefined
      $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QUILLORA_FUZZER>>>:-shared-libasan
      LINKER:-rpath,${QUILLORA_FUZZ_RUNTIME_DIR}>)
  endif()
endfunction()
