/*
 * Turns a list of byte blocks into one run of count-prefixed entries and reads such a run back as
 * views. Writing first adds up the total size while checking each block, then appends into a
 * buffer reserved once. Reading walks an offset from entry to entry, and lookup by name goes
 * through that same walk, so layout faults are found in one place. An entry stores no name: its
 * place in the run selects its name in kResourceNames, so the order of that list is part of the
 * format. The returned views point into the caller's bytes and are valid only as long as those
 * are.
 */
#include "resources/resource_area.h"

#include <cstdint>
#include <limits>
#include <string>

#include "base/format_count.h"
#include "plugin_format/format_names.h"

namespace quillora::resources {

namespace {

constexpr std::size_t kCountSize = 4;

// Messages count from 1 while index counts from 0. The name is looked up without a range check, so
// index must be below the size of kResourceNames.
std::string Entry(std::size_t index) {
  return "resource " + std::to_string(index + 1) + " (\"" +
         std::string(plugin_format::kResourceNames[index]) + "\")";
}

// Goes from the last byte to the first, so the first ends up lowest: 05 01 00 00 gives 0x105, or
// 261. The span must hold at least four bytes.
std::uint32_t ReadCount(std::span<const std::byte> bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = kCountSize; i-- > 0;) {
    value = (value << 8) | std::to_integer<std::uint32_t>(bytes[i]);
  }
  return value;
}

}  // namespace

std::vector<std::byte> WriteResourceArea(std::span<const std::span<const std::byte>> contents) {
  if (contents.size() > plugin_format::kResourceNames.size()) {
    throw ResourceAreaError("a resource area holds at most " +
                            std::to_string(plugin_format::kResourceNames.size()) + " resources, " +
                            std::to_string(contents.size()) + " were given");
  }
  std::size_t total = 0;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // Must come before the narrowing cast in the second loop, which would silently drop the high
    // bits of a longer size.
    if (contents[i].size() > std::numeric_limits<std::uint32_t>::max()) {
      throw ResourceAreaError(Entry(i) + " is " + std::to_string(contents[i].size()) +
                              " bytes long, more than a 32-bit count can state");
    }
    total += kCountSize + contents[i].size();
  }
  std::vector<std::byte> area;
  area.reserve(total);
  for (const std::span<const std::byte> content : contents) {
    // A 3-byte resource becomes 03 00 00 00 and its three bytes, seven in all; an empty one is
    // just four zero bytes.
    const auto count = static_cast<std::uint32_t>(content.size());
    for (std::size_t i = 0; i < kCountSize; ++i) {
      area.push_back(static_cast<std::byte>((count >> (8 * i)) & 0xFF));
    }
    area.insert(area.end(), content.begin(), content.end());
  }
  return area;
}

std::string ResourceEntryName(std::size_t index) { return Entry(index); }

std::vector<AreaEntry> ReadResourceArea(std::span<const std::byte> area) {
  std::vector<AreaEntry> entries;
  std::size_t offset = 0;
  for (std::size_t index = 0; offset < area.size(); ++index) {
    const std::size_t left = area.size() - offset;
    // Checked before anything calls Entry(index), which would otherwise read past the end of the
    // names.
    if (index == plugin_format::kResourceNames.size()) {
      throw ResourceAreaError("resource area has " + FormatByteCount(left) +
                              " after its last resource, at offset " + FormatCount(offset) +
                              " of " + FormatCount(area.size()));
    }
    if (left < kCountSize) {
      throw ResourceAreaError("resource area ends inside the byte count of " + Entry(index) +
                              " at offset " + FormatCount(offset) + ": " + FormatCount(left) +
                              " of 4 bytes present");
    }
    const std::uint32_t count = ReadCount(area.subspan(offset, kCountSize));
    const std::size_t follow = left - kCountSize;
    // Compares with the bytes left instead of adding count to offset, so a huge count cannot wrap
    // the sum. A count equal to follow is fine and ends the walk.
    if (count > follow) {
      throw ResourceAreaError(Entry(index) + " at offset " + FormatCount(offset) + " states " +
                              FormatByteCount(count) + ", but only " + FormatCount(follow) +
                              (follow == 1 ? " follows" : " follow"));
    }
    entries.push_back(AreaEntry{index, offset, area.subspan(offset + kCountSize, count)});
    // Moves on by at least four bytes even for an empty resource, so the loop ends.
    offset += kCountSize + count;
  }
  return entries;
}

std::optional<std::span<const std::byte>> FindResource(std::span<const std::byte> area,
                                                       std::string_view name) {
  const std::vector<AreaEntry> entries = ReadResourceArea(area);  // all of it, every lookup
  for (const AreaEntry& entry : entries) {
    // The index is in range because the reader refuses entries beyond the last name.
    if (plugin_format::kResourceNames[entry.index] == name) return entry.bytes;
  }
  return std::nullopt;
}

}  // namespace quillora::resources
