/*
 * Checks a byte stream as strict UTF-8 in one pass and returns a view of the same bytes, so the
 * view lasts only as long as they do. Each lead byte fixes the sequence's length and the smallest
 * value that length may carry; the decoded value serves the checks alone.
 */
#include "velmara/text_stream.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "velmara/status_error.h"

namespace velmara_internal {
namespace {

[[noreturn]] void Invalid(std::size_t offset, const char* what) {
  Throw(VELMARA_STATUS_TEXT_INVALID,
        "text is not valid UTF-8 at byte " + std::to_string(offset) + ": " + what);
}

}  // namespace

std::string_view ReadText(std::span<const std::byte> bytes) {
  const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  std::size_t start = 0;
  // Offsets in messages still count from the stream's first byte, the mark included.
  if (size >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) start = 3;

  for (std::size_t at = start; at < size;) {
    const unsigned char lead = text[at];
    if (lead == 0) {
      Throw(VELMARA_STATUS_TEXT_INVALID, "text holds a NUL byte at byte " + std::to_string(at));
    }
    std::size_t length = 1;
    std::uint32_t codePoint = lead;
    std::uint32_t smallest = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
      Invalid(at, "not a lead byte");
    }
    // at is below size here, so the subtraction cannot wrap, and the loop below stays inside the
    // stream.
    if (length > size - at) Invalid(at, "sequence cut off by the end of the stream");
    for (std::size_t next = 1; next < length; ++next) {
      const unsigned char continuation = text[at + next];
      if ((continuation & 0xC0) != 0x80) Invalid(at + next, "expected a continuation byte");
      // For E2 82 AC the value goes 0x2, 0x82, 0x20AC, which is above the three-byte minimum
      // 0x800.
      codePoint = codePoint << 6 | (continuation & 0x3F);
    }
    // C0 80 comes out as 0, below the two-byte minimum 0x80, and is refused here.
    if (codePoint < smallest) Invalid(at, "overlong encoding");
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      Invalid(at, "not a Unicode scalar value");
    }
    at += length;
  }
  return {reinterpret_cast<const char*>(text) + start, size - start};
}

}  // namespace velmara_internal
