// Writes the small hand-made seeds of the fuzz targets, made with the project's own
// writers so that they are valid inputs of every layer: tiny frames, tiny descriptions,
// tiny image sets and containers around them. The build copies the animation's real
// resources beside them.
//
// Usage: quillora_fuzz_make_seeds <seed folder>
// Writes <seed folder>/{lzma_alone,image_set,frame_png,animation_config}/*.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imageset/animation_config.h"
#include "imageset/frame_png.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"

namespace {

namespace fs = std::filesystem;
namespace imageset = quillora::imageset;
namespace resources = quillora::resources;

void WriteSeed(const fs::path& folder, const std::string& name, std::span<const std::byte> bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

std::span<const std::byte> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// A frame of width x height with a gradient, a transparent corner and half-transparent
// pixels, so that every channel varies.
std::vector<std::uint8_t> Pixels(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      rgba.push_back(static_cast<std::uint8_t>(x * 37));
      rgba.push_back(static_cast<std::uint8_t>(y * 53));
      rgba.push_back(static_cast<std::uint8_t>((x + y) * 11));
      rgba.push_back(x == 0 && y == 0 ? 0 : static_cast<std::uint8_t>(128 + (x ^ y) % 128));
    }
  }
  return rgba;
}

imageset::Bitmap Frame(std::uint32_t width, std::uint32_t height) {
  imageset::Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.rgba = Pixels(width, height);
  bitmap.png = imageset::WriteFramePng(bitmap.rgba, width, height);
  return bitmap;
}

imageset::AnimationConfig Config(std::size_t frames, std::int64_t size) {
  imageset::AnimationConfig config;
  config.MaxSize_H = size;
  config.MaxSize_W = size;
  config.Repeat_Offset_X = 1;
  config.Repeat_Offset_Y = -1;
  config.Layer = 0;
  for (std::size_t i = 1; i <= frames; ++i) {
    config.Frames.push_back({.Frame = static_cast<std::int64_t>(i),
                             .Image = std::to_string(i) + ".png",
                             .X = static_cast<std::int64_t>(i) - 1,
                             .Y = 0,
                             .Delay = 100});
  }
  return config;
}

imageset::ImageSet TinyImageSet(std::size_t frames) {
  imageset::BitmapDictionary bitmaps;
  for (std::size_t i = 1; i <= frames; ++i) {
    bitmaps.Add(std::to_string(i) + ".png", Frame(static_cast<std::uint32_t>(i), 2));
  }
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0"));
  imageSet.Add(std::string(imageset::kConfigKey),
               imageset::WriteAnimationConfigText(Config(frames, 2)));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  return imageSet;
}

void WriteSeeds(const fs::path& root) {
  const fs::path frames = root / "frame_png";
  for (const auto& [width, height] : {std::pair{1u, 1u}, {3u, 2u}, {16u, 16u}}) {
    WriteSeed(frames, "tiny_" + std::to_string(width) + "x" + std::to_string(height) + ".png",
              Frame(width, height).png);
  }

  const fs::path configs = root / "animation_config";
  for (const std::size_t count : {1, 3}) {
    WriteSeed(configs, "tiny_" + std::to_string(count) + "_frames.json",
              AsBytes(imageset::WriteAnimationConfigText(Config(count, 300))));
  }
  WriteSeed(configs, "compact.json",
            AsBytes(R"({"MaxSize_H":2,"MaxSize_W":2,"Repeat_Offset_X":0,"Repeat_Offset_Y":0,)"
                    R"("Layer":0,"Frames":[{"Frame":1,"Image":"1.png","X":0,"Y":0,"Delay":1}]})"));

  const fs::path sets = root / "image_set";
  const fs::path containers = root / "lzma_alone";
  for (const std::size_t count : {1, 2}) {
    const std::vector<std::byte> stream = imageset::EncodeImageSet(TinyImageSet(count));
    const std::string name = "tiny_" + std::to_string(count) + "_frames";
    WriteSeed(sets, name + ".nrbf", stream);
    WriteSeed(containers, name + ".lzma", resources::EncodeLzmaAlone(stream));
  }
  WriteSeed(containers, "empty.lzma", resources::EncodeLzmaAlone({}));
  WriteSeed(containers, "name.lzma", resources::EncodeLzmaAlone(AsBytes("Brindleway_16")));
  std::vector<std::byte> repeating(4096);
  for (std::size_t i = 0; i < repeating.size(); ++i) {
    repeating[i] = static_cast<std::byte>(i % 251 < 64 ? i % 7 : i % 251);
  }
  WriteSeed(containers, "repeating.lzma", resources::EncodeLzmaAlone(repeating));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 2;
  }
  try {
    WriteSeeds(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillora_fuzz_make_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
