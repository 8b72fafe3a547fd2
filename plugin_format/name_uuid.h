#pragma once
// Name-based UUIDs (RFC 4122 version 5, SHA-1): the same name always gives the same
// UUID, different names give different ones. A plug-in's Guid is the UUID of its
// animation's name under kPluginGuidNamespace, so a rebuild keeps it and no two
// animations share one. CMake derives the same value (string(UUID ... TYPE SHA1)).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillora::plugin_format {

// The namespace of plug-in Guids; plugin/identity.cmake names the same one.
inline constexpr std::string_view kPluginGuidNamespace = "016905eb-2d50-4c05-a8a5-a9a4be32a95d";

// The SHA-1 digest of bytes.
[[nodiscard]] std::array<std::uint8_t, 20> Sha1(std::string_view bytes);

// The version 5 UUID of name under the namespace (in its "xxxxxxxx-xxxx-..." form), in
// lower-case hex with dashes. Throws std::invalid_argument for a malformed namespace.
[[nodiscard]] std::string NameUuid(std::string_view nameSpace, std::string_view name);

// The Guid of the plug-in that carries the animation called name.
[[nodiscard]] std::string PluginGuid(std::string_view name);

}  // namespace quillora::plugin_format
