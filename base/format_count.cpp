/*
 * Groups decimal digits in threes from the right, on the magnitude alone, with the sign passed
 * separately.
 */
#include "base/format_count.h"

namespace quillora {

std::string FormatGrouped(std::uint64_t magnitude, bool negative) {
  std::string digits = std::to_string(magnitude);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3 + 1);
  if (negative) grouped.push_back('-');
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Counts the digits still to come: 316252 has three left at i = 3.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

std::string FormatByteCount(std::uint64_t count) {
  return FormatGrouped(count, false) + (count == 1 ? " byte" : " bytes");
}

}  // namespace quillora
