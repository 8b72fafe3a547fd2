/*
 * Turns a namespace and a name into UUID text in one pass with no shared state. ParseUuid makes 16
 * raw bytes of the namespace, NameUuid appends the name to them and hashes the whole with Sha1,
 * and the first 16 of the 20 digest bytes become the text. PluginGuid is the same path with its
 * namespace fixed.
 */
#include "plugin_format/name_uuid.h"

#include <stdexcept>
#include <vector>

namespace quillora::plugin_format {
namespace {

std::uint32_t RotateLeft(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Dashes are skipped at text positions 8, 13, 18 and 23 but not required, so 32 bare hex digits
// parse too; a dash elsewhere fails as a non-digit.
std::array<std::uint8_t, 16> ParseUuid(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-' && (i == 8 || i == 13 || i == 18 || i == 23)) continue;
    const int high = HexDigit(text[i]);
    const int low = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    // Checking count before the write keeps a 17th byte from landing past the array; too few bytes
    // are caught after the loop.
    if (high < 0 || low < 0 || count == bytes.size()) {
      throw std::invalid_argument("\"" + std::string(text) + "\" is not a UUID");
    }
    bytes[count++] = static_cast<std::uint8_t>(high * 16 + low);
    ++i;
  }
  if (count != bytes.size())
    throw std::invalid_argument("\"" + std::string(text) + "\" is not a UUID");
  return bytes;
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view bytes) {
  std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
  const std::uint64_t bitLength = std::uint64_t{bytes.size()} * 8;
  // Padding is 0x80, zeros up to 56 modulo 64, then the 8-byte bit length, high byte first. A
  // 55-byte message fills one block exactly; one of 56 bytes needs a second.
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  for (int shift = 56; shift >= 0; shift -= 8)
    message.push_back(static_cast<std::uint8_t>(bitLength >> shift));

  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t* p = &message[block + 4 * static_cast<std::size_t>(i)];
      w[i] =
          std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f = 0;
      std::uint32_t k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const std::uint32_t next = RotateLeft(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<std::uint8_t, 20> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // Takes each word's high byte first: digest[5] is h[1] >> 16.
    digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  }
  return digest;
}

std::string NameUuid(std::string_view nameSpace, std::string_view name) {
  const std::array<std::uint8_t, 16> space = ParseUuid(nameSpace);
  // The size is passed because the raw namespace may contain zero bytes.
  std::string input(reinterpret_cast<const char*>(space.data()), space.size());
  input.append(name);
  std::array<std::uint8_t, 20> digest = Sha1(input);
  // The low four bits of the hash survive: 0xC7 becomes 0x57.
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0x0F];
  }
  return text;
}

std::string PluginGuid(std::string_view name) { return NameUuid(kPluginGuidNamespace, name); }

}  // namespace quillora::plugin_format
