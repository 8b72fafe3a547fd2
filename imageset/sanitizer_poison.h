#pragma once
// Memory that stays mapped but must not be read, marked so for AddressSanitizer: the
// pixel block's kept regions hold the pixels of freed sets, and a read through a pointer
// kept past its handle's free is then reported instead of seeing stale pixels. Without
// the sanitizer both calls do nothing.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(QUILLORA_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace quillora::imageset {

inline void PoisonMemory(const void* start, std::size_t bytes) noexcept {
#if defined(QUILLORA_ADDRESS_SANITIZER)
  ASAN_POISON_MEMORY_REGION(start, bytes);
#else
  (void)start;
  (void)bytes;
#endif
}

inline void UnpoisonMemory(const void* start, std::size_t bytes) noexcept {
#if defined(QUILLORA_ADDRESS_SANITIZER)
  ASAN_UNPOISON_MEMORY_REGION(start, bytes);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace quillora::imageset
