#pragma once
// The names that every plug-in file carries: its two embedded resources, and where the
// resource area that holds them stands in each kind of module.

#include <array>
#include <string_view>

namespace quillora::plugin_format {

inline constexpr std::string_view kPayloadResourceName = "DllTemplate.Images.lzma";
inline constexpr std::string_view kNameResourceName = "DllTemplate.Images.name";

// The resource area holds the resources in exactly this order; a name's position here is
// its position in the area.
inline constexpr std::array<std::string_view, 2> kResourceNames = {kPayloadResourceName,
                                                                   kNameResourceName};

// PE: the area is the RCDATA resource of this name (stored in UTF-16, as every PE resource
// name is).
inline constexpr char kAreaResourceName[] = "QUILLORA_RESOURCE_AREA";
inline constexpr char16_t kAreaResourceNameUtf16[] = u"QUILLORA_RESOURCE_AREA";
// ELF: the area is this section, or where this symbol points when there are no section
// headers.
inline constexpr char kAreaSection[] = ".quillora.resource_area";
inline constexpr char kAreaSymbol[] = "quillora_resource_area";

}  // namespace quillora::plugin_format
