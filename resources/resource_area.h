#pragma once
// The resource area: the resources back to back, each a 32-bit little-endian byte count
// followed by its bytes, in the order of kResourceNames.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/status_error.h"
#include "velmara/velmara.h"

namespace quillora::resources {

class ResourceAreaError : public StatusError {
 public:
  explicit ResourceAreaError(const std::string& message)
      : StatusError(VELMARA_STATUS_RESOURCE_AREA_DAMAGED, message) {}
};

// Lays out one area from the contents of the resources, given in the order of
// kResourceNames. The contents may be a prefix of that list (an area of fewer resources,
// down to none, which is an empty area); a name's position in kResourceNames is its
// position in the area. Throws ResourceAreaError when there are more contents than names
// or a resource does not fit a 32-bit count.
[[nodiscard]] std::vector<std::byte> WriteResourceArea(
    std::span<const std::span<const std::byte>> contents);

// One entry of an area: its position in kResourceNames, the area offset of its 4-byte
// count, and its bytes (a view into the area).
struct AreaEntry {
  std::size_t index = 0;
  std::size_t offset = 0;
  std::span<const std::byte> bytes;
};

// The one reader of an area's layout: every entry in order, the whole area checked.
// Fewer entries than names is a shorter area, not a fault. Throws ResourceAreaError
// (naming the entry and byte offset) when a count runs past the end, when bytes are left
// over that do not make a whole entry, or when entries follow the last known name.
[[nodiscard]] std::vector<AreaEntry> ReadResourceArea(std::span<const std::byte> area);

// "resource 2 ("DllTemplate.Images.name")": how messages name the entry at index.
[[nodiscard]] std::string ResourceEntryName(std::size_t index);

// Exact, case-sensitive lookup of a resource by name. Returns a read-only view into the
// area's own bytes (no copy), or nothing when the name is not one of kResourceNames or
// the area ends, after whole entries, before reaching it. The whole area is read by
// ReadResourceArea on every lookup, and its ResourceAreaError passed on.
[[nodiscard]] std::optional<std::span<const std::byte>> FindResource(
    std::span<const std::byte> area, std::string_view name);

}  // namespace quillora::resources
