#pragma once
// Pictures given as they are, made into the files of an assets folder, so that
// `quillora pack a.png b.png -o Walk.dll` needs no folder and no config.json written by
// hand. An input is a PNG in any form, an animated GIF, WebP or PNG (taken frame by frame,
// as `quillora import` takes it), or a folder of such files, read in natural order
// (frame2 before frame10) with hidden files and the usual litter skipped. The frames are
// numbered 1.png, 2.png, ... in the order given; the files' bytes are left for the assets
// checks (assets::CheckAssetFiles) to convert, so that they meet exactly a folder's rules.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets_folder/asset_folder.h"
#include "assets_folder/asset_writer.h"

namespace quillora::packer {

inline constexpr std::uint32_t kDefaultDelayMs = 100;
inline constexpr std::string_view kDefaultVersion = "1.0.0.0";

// An animated file's frames, each composed on the whole canvas (PNG in the stored form),
// with its delay.
struct AnimationFrames {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::pair<std::vector<std::byte>, std::uint32_t>> frames;  // PNG, delay in ms
};

// Turns an animated GIF, WebP or PNG into its frames; throws std::exception with the
// file's problem. Given by the program, so that the packer builds where the importers'
// decoders do not.
using AnimationImporter = std::function<AnimationFrames(std::span<const std::byte> file)>;

struct PictureOptions {
  std::string name;  // checked by the assets rules
  std::string version{kDefaultVersion};
  std::optional<std::uint32_t> delayMs;  // every frame's delay, animated ones' too
  std::vector<std::uint32_t> delays;     // one per frame, in order; empty: not given
  AnimationImporter importAnimation;     // empty: still PNGs only
};

struct Pictures {
  assets::AssetFiles files;
  std::vector<std::string> notes;  // files passed over ("walk/.DS_Store: skipped (not a frame)")
};

// Whether path is an assets folder (a folder that holds config.json) rather than a folder
// of frames.
[[nodiscard]] bool IsAssetsFolder(const std::filesystem::path& path);

// "frame2" before "frame10": runs of digits compared as numbers, the rest letter by letter
// without regard to case, the exact bytes deciding a tie.
[[nodiscard]] bool NaturalLess(std::string_view a, std::string_view b);

// Reads every input and lays out the folder's files. Every problem is found in one go
// (a missing input, a file that is no picture, frames of different sizes named with
// their sizes, a --delays count that does not match) and thrown as assets::AssetError.
[[nodiscard]] Pictures CollectPictures(std::span<const std::filesystem::path> inputs,
                                       const PictureOptions& options);

// What a pack reads: one assets folder as it is (options unused), or pictures, collected
// and then checked and converted as a folder's files are. Notes of files passed over are
// in the result's notes. Throws assets::AssetError with every problem.
[[nodiscard]] assets::AssetFolder ReadPackInputs(std::span<const std::filesystem::path> inputs,
                                                 const PictureOptions& options,
                                                 const assets::ReadOptions& readOptions = {});

}  // namespace quillora::packer
