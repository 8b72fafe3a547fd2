/*
 * Builds the version block as a tree of entries in one growing buffer. VersionBlock describes the
 * tree with lambdas, and Entry runs them between writing a header and filling in that header's
 * length, so nested calls append their children in place. Padding goes by the buffer's size, which
 * equals the offset in the block only because the root entry starts in an empty vector.
 */
#include "plugin_format/version_block.h"

#include <functional>

#include "plugin_format/file_bytes.h"

namespace quillora::plugin_format {
namespace {

constexpr std::uint16_t kBinary = 0;
// For this type valueLength counts UTF-16 units, for kBinary it counts bytes.
constexpr std::uint16_t kText = 1;

// UTF-8 to UTF-16 code units; a malformed sequence is an error.
std::u16string Utf16(std::string_view text) {
  std::u16string units;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length. A stray continuation byte (0x80 to 0xBF)
    // matches no case and gets 0, which is refused below.
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) {
      throw IdentityError("identity text \"" + std::string(text) + "\" is not UTF-8 (byte " +
                          std::to_string(i) + ")");
    }
    // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        throw IdentityError("identity text \"" + std::string(text) + "\" is not UTF-8 (byte " +
                            std::to_string(i + k) + ")");
      }
      code = (code << 6) | (next & 0x3F);
    }
    i += length;
    // Codes past 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
    // 0xD83D and whose low ten bits give 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
  }
  return units;
}

void AppendText(std::vector<std::byte>& bytes, const std::u16string& text) {
  for (char16_t unit : text) Append(bytes, unit, 2);
  Append(bytes, 0, 2);
}

// One entry: header, key, value, children; wLength covers all but the padding after it.
void Entry(std::vector<std::byte>& out, std::u16string_view key, std::uint16_t type,
           std::uint16_t valueLength, const std::function<void(std::vector<std::byte>&)>& value,
           const std::function<void(std::vector<std::byte>&)>& children) {
  // Padding comes before start is taken, so it counts towards the parent's length but not towards
  // this entry's or the previous sibling's.
  PadTo(out, 4);
  const std::size_t start = out.size();
  // A placeholder for the length, which is known only after value and children are written.
  Append(out, 0, 2);
  Append(out, valueLength, 2);
  Append(out, type, 2);
  AppendText(out, std::u16string(key));
  PadTo(out, 4);
  if (value) value(out);
  if (children) children(out);
  const std::size_t length = out.size() - start;
  // The length field has 16 bits; a larger value would be cut off and misplace whatever follows
  // the entry.
  if (length > 0xFFFF) throw IdentityError("the version block's identity texts are too long");
  Put(out, start, length, 2);
}

}  // namespace

std::vector<std::byte> VersionBlock(const PluginIdentity& identity, std::string_view fileName) {
  const auto parts = VersionParts(identity.version);
  const std::uint32_t high = std::uint32_t{parts[0]} << 16 | parts[1];
  const std::uint32_t low = std::uint32_t{parts[2]} << 16 | parts[3];
  const IdentityStrings strings = VersionStrings(identity, fileName);

  std::vector<std::byte> out;
  const auto fixed = [&](std::vector<std::byte>& bytes) {
    // Thirteen fields of 4 bytes make the 52 passed as the root's value length; change both
    // together.
    for (std::uint32_t field :
         {0xFEEF04BDu, 0x00010000u, high, low, high, low, 0x3Fu, 0u, 4u, 2u, 0u, 0u, 0u}) {
      Append(bytes, field, 4);
    }
  };
  const auto stringTable = [&](std::vector<std::byte>& bytes) {
    for (const auto& [key, value] : strings) {
      const std::u16string text = Utf16(value);
      // The added 1 is the terminating zero unit that AppendText writes.
      Entry(
          bytes, Utf16(key), kText, static_cast<std::uint16_t>(text.size() + 1),
          [&](std::vector<std::byte>& b) { AppendText(b, text); }, nullptr);
    }
  };
  const auto stringFileInfo = [&](std::vector<std::byte>& bytes) {
    Entry(bytes, u"000004b0", kText, 0, nullptr, stringTable);
  };
  // The value holds language 0 and code page 0x04B0, the pair that the string table's key
  // "000004b0" spells out. Readers use it to find that table, so the two must agree.
  const auto translation = [&](std::vector<std::byte>& bytes) {
    Entry(
        bytes, u"Translation", kBinary, 4,
        [](std::vector<std::byte>& b) { Append(b, 0x04B00000u, 4); }, nullptr);
  };
  const auto children = [&](std::vector<std::byte>& bytes) {
    Entry(bytes, u"StringFileInfo", kText, 0, nullptr, stringFileInfo);
    Entry(bytes, u"VarFileInfo", kText, 0, nullptr, translation);
  };
  Entry(out, u"VS_VERSION_INFO", kBinary, 52, fixed, children);
  return out;
}

}  // namespace quillora::plugin_format
