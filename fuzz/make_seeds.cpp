// Writes the small hand-made seeds of the fuzz targets, made with the project's own
// writers so that they are valid inputs of every layer: tiny frames, tiny descriptions,
// tiny image sets and containers around them. The build copies the animation's real
// resources beside them.
//
// Large frames too, in every form but the stored one (16-bit, interlaced, grey of 1 to 8
// bits, palettes…), all zero so that they deflate to a few kilobytes: as PNG files for
// frame_png and frame_convert, and two of a form in a record stream for image_set and
// streaming_image_set. Each inflates to about 16 MiB of scanlines, as much as the longest
// input the targets take allows; beside their pixels, their decoders' scratch does not fit
// the targets' budgets, so the budget oracle (budget_oracle.h) sees those paths.
//
// Usage: quillora_fuzz_make_seeds <seed folder>
// Writes <seed folder>/{lzma_alone,image_set,streaming_image_set,frame_png,frame_convert,
// animation_config,find_resource,get_string}/*.

#include <cmath>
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

#include "fuzz/tiny_image_sets.h"
#include "imageset/animation_config.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "png/frame_png.h"
#include "resources/lzma_alone.h"
#include "resources/resource_area.h"
#include "plugin_format/format_names.h"
#include "tests/png_forms.h"

namespace {

using quillora::fuzz::Config;
using quillora::fuzz::Frame;
using quillora::fuzz::TinyImageSet;
namespace fs = std::filesystem;
namespace imageset = quillora::imageset;
namespace resources = quillora::resources;
namespace plugin_format = quillora::plugin_format;

void WriteSeed(const fs::path& folder, const std::string& name, std::span<const std::byte> bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

std::span<const std::byte> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// The side of a square frame of form whose scanlines are about 16 MiB, at most 4096.
std::uint32_t LargeSide(const quillora::tests::PngForm& form) {
  std::uint32_t channels = 1;
  if (form.colourType == 2) channels = 3;
  if (form.colourType == 4) channels = 2;
  if (form.colourType == 6) channels = 4;
  const double bits = std::uint64_t{16} << 23;  // 16 MiB
  const auto side = static_cast<std::uint32_t>(std::sqrt(bits / (channels * form.bitDepth)));
  return side < 4096 ? side : 4096;
}

std::string SeedName(std::string_view form) {
  std::string name = "large_";
  for (const char c : form) name += (c == ' ' ? '_' : c);
  return name;
}

void WriteLargeFrameSeeds(const fs::path& root) {
  for (const quillora::tests::PngForm& form : quillora::tests::kPngForms) {
    if (std::string_view(form.name) == quillora::tests::kStoredForm.name) continue;
    const std::uint32_t side = LargeSide(form);
    const std::vector<std::byte> png = quillora::tests::MakePng(side, side, form, true);
    const std::string name = SeedName(form.name);
    WriteSeed(root / "frame_png", name + ".png", png);
    WriteSeed(root / "frame_convert", name + ".png", png);
    imageset::BitmapDictionary bitmaps;
    for (const char* key : {"1.png", "2.png"}) {
      imageset::Bitmap bitmap;
      bitmap.png = png;
      bitmaps.Add(key, std::move(bitmap));
    }
    imageset::ImageSet imageSet;
    imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0"));
    imageSet.Add(std::string(imageset::kConfigKey),
                 imageset::WriteAnimationConfigText(Config(2, side)));
    imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
    const std::vector<std::byte> stream = imageset::EncodeImageSet(imageSet);
    WriteSeed(root / "image_set", name + ".nrbf", stream);
    WriteSeed(root / "streaming_image_set", name + ".nrbf", stream);
  }
}

void WriteSeeds(const fs::path& root) {
  WriteLargeFrameSeeds(root);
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

  // find_resource: a name-length byte, the name, then a small area of both resources.
  const std::vector<std::byte> payload = quillora::fuzz::TinyPayload(1);
  const std::span<const std::byte> contents[] = {payload, AsBytes("Brindleway_16")};
  const std::vector<std::byte> area = resources::WriteResourceArea(contents);
  for (const std::string_view name : plugin_format::kResourceNames) {
    std::vector<std::byte> seed{static_cast<std::byte>(name.size())};
    const auto nameBytes = AsBytes(name);
    seed.insert(seed.end(), nameBytes.begin(), nameBytes.end());
    seed.insert(seed.end(), area.begin(), area.end());
    WriteSeed(root / "find_resource", std::string(name), seed);
  }

  const fs::path texts = root / "get_string";
  WriteSeed(texts, "name.txt", AsBytes("Brindleway_16"));
  WriteSeed(texts, "bom.txt",
            AsBytes("\xEF\xBB\xBF"
                    "Br\xC3\xAE"
                    "ndle \xE2\x82\xAC \xF0\x9F\x8E\x9E"));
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
