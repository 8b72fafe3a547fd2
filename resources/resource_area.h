#pragma once
// The resource area: the resources back to back, each a 32-bit little-endian byte count
// followed by its bytes, in the order of kResourceNames.

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace quillora::resources {

class ResourceAreaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lays out one area from the contents of the resources, given in the order of
// kResourceNames. Throws ResourceAreaError when the count differs or a resource does not
// fit a 32-bit count.
[[nodiscard]] std::vector<std::byte> WriteResourceArea(
    std::span<const std::span<const std::byte>> contents);

// Exact, case-sensitive lookup of a resource by name. Returns a read-only view of the
// stored bytes (no copy), or nothing when no resource has that name. Throws
// ResourceAreaError when the area itself is damaged (a count that runs past its end).
[[nodiscard]] std::optional<std::span<const std::byte>> FindResource(
    std::span<const std::byte> area, std::string_view name);

}  // namespace quillora::resources
