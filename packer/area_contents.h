#pragma once
// What a plug-in's resource area holds, taken apart into the files of an assets folder:
// the name text, and from the payload the version text, the animation description's
// stored text and each frame's stored PNG bytes. Nothing is converted: packing these
// files again gives the same area.

#include <cstddef>
#include <span>

#include "assets_folder/asset_writer.h"

namespace quillora::packer {

// Decodes the area with the support library's limits. Throws (ResourceAreaError,
// LzmaError, StatusError, PluginFileError) naming what is wrong; a frame key that is
// not "<number>.png" is an error, so no key can name a path outside frames/. The files
// carry no identity: that comes from the module, not its area.
[[nodiscard]] assets::AssetFiles ReadAreaContents(std::span<const std::byte> area);

}  // namespace quillora::packer
