// Velmara_GetString, the text reader, on arbitrary bytes. A finding is a crash, a
// sanitizer report, a failure that allocates or changes an out-parameter, or a text
// that is not what the stream held: the bytes (less a leading UTF-8 byte-order mark),
// NUL-terminated, with their length, valid UTF-8 with no NUL inside.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/finding.h"
#include "velmara/velmara.h"

namespace {

using quillora::fuzz::Finding;

int allocations = 0;

void* VELMARA_CALL CountingAllocate(std::size_t size) {
  ++allocations;
  return std::malloc(size);
}

// Well-formed UTF-8 as the Unicode standard defines it (no overlong forms, surrogates or
// values past U+10FFFF), written apart from the reader's own check.
bool IsUtf8(const unsigned char* text, std::size_t length) {
  std::size_t at = 0;
  while (at < length) {
    const unsigned char lead = text[at];
    std::size_t extra = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (extra >= length - at) return false;  // cut off
    for (std::size_t i = 1; i <= extra; ++i) {
      const unsigned char next = text[at + i];
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
    }
    at += extra + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char untouched = 0;
  char* text = &untouched;
  std::size_t length = 77;
  allocations = 0;
  if (Velmara_GetString("fuzz", data, size, &CountingAllocate, &text, &length) != VELMARA_OK) {
    if (text != &untouched || length != 77) Finding("a failed read changed its out-parameters");
    if (allocations != 0) Finding("a failed read allocated");
    if (*Velmara_LastError() == '\0') Finding("a failed read left no message");
    if (IsUtf8(data, size) && std::memchr(data, 0, size) == nullptr) {
      Finding("valid UTF-8 without NUL was refused");
    }
    return 0;
  }
  const std::size_t skipped = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  if (length != size - skipped || std::memcmp(text, data + skipped, length) != 0) {
    Finding("the text is not the stream's bytes");
  }
  if (text[length] != '\0') Finding("the text is not NUL-terminated");
  if (std::memchr(text, 0, length) != nullptr) Finding("a text with a NUL byte inside");
  if (!IsUtf8(reinterpret_cast<const unsigned char*>(text), length))
    Finding("a text that is not UTF-8");
  std::free(text);
  return 0;
}
