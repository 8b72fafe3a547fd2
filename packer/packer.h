#pragma once
// Turns a checked asset folder into a plug-in's two resources and the resource area that
// embeds them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "assets_folder/asset_folder.h"

namespace quillora::packer {

struct PackedResources {
  std::vector<std::byte> stream;   // the ImageSet's record stream, before compression
  std::vector<std::byte> payload;  // "DllTemplate.Images.lzma": LZMA-Alone over the record stream
  std::vector<std::byte> name;     // "DllTemplate.Images.name": the name text
  std::vector<std::byte> area;     // both, as the plug-in embeds them
};

// Builds the ImageSet ("version", "config" in its stored text form, "bitmaps" in ordinal
// key order), serializes and compresses it, and decodes the payload once, through Velmara
// with its default limits: it must load, its description must hold, and every value it
// gives back must be the one packed. Whatever packs, loads. Throws std::runtime_error
// with the limit's or Velmara's own words otherwise.
struct PackOptions {
  // Called now and then while the record stream is compressed, on the calling thread.
  std::function<void(std::uint64_t done, std::uint64_t total)> bytesCompressed;
};

[[nodiscard]] PackedResources Pack(const assets::AssetFolder& assets,
                                   const PackOptions& options = {});

// How a pack's inputs are read (assets::ReadAssetFolder, ReadPackInputs), with the options
// given, which it must pass on.
using ReadAssets = std::function<assets::AssetFolder(const assets::ReadOptions& options)>;

struct ReadAndPacked {
  assets::AssetFolder assets;
  PackedResources resources;
};

// read and then Pack, with the compression started on the record stream's first records
// while later frames are still being converted, so that the conversion hides under it.
// The bytes are Pack's; so is every failure, in the same order: read's AssetError with
// every problem first, then Pack's refusals. Progress totals are the stream's bytes known
// so far until every frame is in. Where there are no threads (a WebAssembly build without
// them) it is read, then Pack.
[[nodiscard]] ReadAndPacked ReadAndPack(const ReadAssets& read,
                                        const assets::ReadOptions& readOptions = {},
                                        const PackOptions& options = {});

}  // namespace quillora::packer
