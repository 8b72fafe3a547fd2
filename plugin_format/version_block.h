#pragma once
// The Windows version block (a VERSION resource's bytes, VS_VERSIONINFO) of a plug-in,
// as cmake/WindowsModule.cmake's resource script states it: fixed part with the version
// twice, mask 0x3F, flags 0, VOS__WINDOWS32, VFT_DLL; the string table "000004b0" of
// VersionStrings(); translation 0x0000/0x04B0.

#include <cstddef>
#include <string_view>
#include <vector>

#include "plugin_format/plugin_identity.h"

namespace quillora::plugin_format {

[[nodiscard]] std::vector<std::byte> VersionBlock(const PluginIdentity& identity,
                                                  std::string_view fileName);

}  // namespace quillora::plugin_format
