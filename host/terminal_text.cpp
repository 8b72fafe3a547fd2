#include "host/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace quillora::host {
namespace {

// The code point of the valid UTF-8 sequence at text[at] and its length, or a length of
// 0 when the byte there starts none (overlong forms, surrogates and values past U+10FFFF
// are not valid).
struct Decoded {
  std::uint32_t codePoint = 0;
  std::size_t length = 0;
};

Decoded DecodeUtf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // The sequence's length, the lead byte's bits of the value, and the least value that
  // needs that length.
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    least = 0x10000;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return {};
    value = value << 6 | (byte(i) & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

bool IsFormattingControl(std::uint32_t codePoint) {
  return (codePoint >= 0x80 && codePoint <= 0x9F) ||      // C1 controls
         codePoint == 0x200E || codePoint == 0x200F ||    // left-to-right, right-to-left marks
         (codePoint >= 0x202A && codePoint <= 0x202E) ||  // embeddings and overrides
         (codePoint >= 0x2066 && codePoint <= 0x2069);    // isolates
}

std::string Escaped(std::string_view text, bool keepNewlines) {
  std::string out;
  out.reserve(text.size());
  char escape[16];
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = DecodeUtf8(text, at);
    if (decoded.length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<std::uint8_t>(text[at]));
      out += escape;
      ++at;
      continue;
    }
    const std::uint32_t c = decoded.codePoint;
    if ((c < 0x20 && !(keepNewlines && c == '\n')) || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
      out += escape;
    } else if (IsFormattingControl(c)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(text.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return out;
}

}  // namespace

std::string TerminalSafe(std::string_view text) { return Escaped(text, false); }

std::string TerminalSafeLines(std::string_view text) { return Escaped(text, true); }

}  // namespace quillora::host
