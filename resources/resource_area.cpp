#include "resources/resource_area.h"

#include <cstdint>
#include <limits>
#include <string>

#include "plugin_format/format_names.h"

namespace quillora::resources {

namespace {

constexpr std::size_t kCountSize = 4;

std::string Entry(std::size_t index) {
  return "resource " + std::to_string(index + 1) + " (\"" + std::string(plugin_format::kResourceNames[index]) +
         "\")";
}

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
    if (contents[i].size() > std::numeric_limits<std::uint32_t>::max()) {
      throw ResourceAreaError(Entry(i) + " is " + std::to_string(contents[i].size()) +
                              " bytes long, more than a 32-bit count can state");
    }
    total += kCountSize + contents[i].size();
  }
  std::vector<std::byte> area;
  area.reserve(total);
  for (const std::span<const std::byte> content : contents) {
    const auto count = static_cast<std::uint32_t>(content.size());
    for (std::size_t i = 0; i < kCountSize; ++i) {
      area.push_back(static_cast<std::byte>((count >> (8 * i)) & 0xFF));
    }
    area.insert(area.end(), content.begin(), content.end());
  }
  return area;
}

std::optional<std::span<const std::byte>> FindResource(std::span<const std::byte> area,
                                                       std::string_view name) {
  std::optional<std::size_t> wanted;
  for (std::size_t i = 0; i < plugin_format::kResourceNames.size(); ++i) {
    if (plugin_format::kResourceNames[i] == name) wanted = i;
  }

  std::optional<std::span<const std::byte>> found;
  std::size_t offset = 0;
  for (std::size_t index = 0; offset < area.size(); ++index) {
    const std::size_t left = area.size() - offset;
    if (index == plugin_format::kResourceNames.size()) {
      throw ResourceAreaError("resource area has " + std::to_string(left) +
                              " bytes after its last resource, at offset " +
                              std::to_string(offset) + " of " + std::to_string(area.size()));
    }
    if (left < kCountSize) {
      throw ResourceAreaError("resource area ends inside the byte count of " + Entry(index) +
                              " at offset " + std::to_string(offset) + ": " +
                              std::to_string(left) + " of 4 bytes present");
    }
    const std::uint32_t count = ReadCount(area.subspan(offset, kCountSize));
    offset += kCountSize;
    if (count > area.size() - offset) {
      throw ResourceAreaError(Entry(index) + " at offset " + std::to_string(offset - kCountSize) +
                              " states " + std::to_string(count) + " bytes, but only " +
                              std::to_string(area.size() - offset) + " follow");
    }
    if (wanted == index) found = area.subspan(offset, count);
    offset += count;
  }
  return found;
}

}  // namespace quillora::resources
