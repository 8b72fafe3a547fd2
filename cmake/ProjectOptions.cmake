# Warnings and sanitizers, applied per target through quillora_target_defaults().

# The fuzz preset's instrumentation: coverage for libFuzzer (the fuzz targets add the
# fuzzer itself) and ASan/UBSan, on every library and program.
set(QUILLORA_FUZZ_OPTIONS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

function(quillora_target_defaults target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Wall -Wextra -Wpedantic>)
  if(QUILLORA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(QUILLORA_FUZZ)
    target_compile_options(${target} PRIVATE ${QUILLORA_FUZZ_OPTIONS})
    # clang leaves the sanitizer runtime out of shared libraries; -shared-libasan links
    # them against it so that they link with --no-undefined.
    target_link_options(${target} PRIVATE -fsanitize=address,undefined
      $<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>:-shared-libasan>)
  endif()
endfunction()
