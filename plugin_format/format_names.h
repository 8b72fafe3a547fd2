#pragma once
// The two embedded resources of every plug-in, in the order the resource area stores them.

#include <array>
#include <string_view>

namespace quillora::plugin_format {

inline constexpr std::string_view kPayloadResourceName = "DllTemplate.Images.lzma";
inline constexpr std::string_view kNameResourceName = "DllTemplate.Images.name";

// The resource area holds the resources in exactly this order; a name's position here is
// its position in the area.
inline constexpr std::array<std::string_view, 2> kResourceNames = {kPayloadResourceName,
                                                                   kNameResourceName};

}  // namespace quillora::plugin_format
