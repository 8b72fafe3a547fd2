#pragma once
// The text form of a stream, as Velmara's GetString reads it.

#include <cstddef>
#include <span>
#include <string_view>

namespace velmara_internal {

// The whole stream as UTF-8 text (ASCII is a subset), without a leading byte-order mark
// if it has one. A view into bytes. Throws StatusError (TEXT_INVALID) naming the byte offset when
// the bytes are not valid UTF-8 or hold a NUL byte (the text travels NUL-terminated).
[[nodiscard]] std::string_view ReadText(std::span<const std::byte> bytes);

}  // namespace velmara_internal
