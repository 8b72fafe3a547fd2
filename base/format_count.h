#pragma once
// Counts as every message writes them, with thousands separators: 316252 -> "316,252".

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

namespace quillora {

[[nodiscard]] std::string FormatGrouped(std::uint64_t magnitude, bool negative);

template <std::integral Integer>
[[nodiscard]] std::string FormatCount(Integer value) {
  if constexpr (std::is_signed_v<Integer>) {
    const auto wide = static_cast<std::int64_t>(value);
    const std::uint64_t magnitude =
        wide < 0 ? 0 - static_cast<std::uint64_t>(wide) : static_cast<std::uint64_t>(wide);
    return FormatGrouped(magnitude, wide < 0);
  } else {
    return FormatGrouped(static_cast<std::uint64_t>(value), false);
  }
}

// A count of bytes with its noun: 1 -> "1 byte", 1204 -> "1,204 bytes".
[[nodiscard]] std::string FormatByteCount(std::uint64_t count);

}  // namespace quillora
