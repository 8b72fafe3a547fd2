#include "host/plugin_info.h"

#include <algorithm>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "base/format_count.h"
#include "host/plugin.h"
#include "host/plugin_contents.h"
#include "host/plugin_error.h"
#include "host/terminal_text.h"

namespace quillora::host {

PixelBox DrawnPixelBox(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  PixelBox box;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (rgba[(std::size_t{y} * width + x) * 4 + 3] == 0) continue;
      if (box.empty) {
        box = {x, y, x, y, false};
      } else {
        box.minX = std::min(box.minX, x);
        box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y);
        box.maxY = std::max(box.maxY, y);
      }
    }
  }
  return box;
}

namespace {

// What both ways of reading share: the image set, with its description as Velmara checks
// it (the same rules the packer applies).
PluginInfo DescribeImageSet(const std::filesystem::path& path, std::string name,
                            const Velmara::ImageSet& imageSet) {
  PluginInfo info;
  info.path = path;
  info.name = std::move(name);
  try {
    const std::optional<std::string> version = imageSet.FindString(VELMARA_KEY_VERSION);
    if (!version) throw PluginError("image set: no entry \"" VELMARA_KEY_VERSION "\"");
    info.version = *version;
    info.animation = imageSet.Animation();
    // Present and of its kind: Animation() checked it against the description.
    const Velmara::Bitmaps bitmaps = *imageSet.FindBitmaps(VELMARA_KEY_BITMAPS);
    info.bitmapCount = bitmaps.Size();
    for (Velmara::FrameSpec& frameSpec : imageSet.Frames()) {
      const Velmara::Bitmap bitmap = bitmaps.At(frameSpec.bitmapIndex);
      const PixelBox drawn = DrawnPixelBox(bitmap.rgba.data(), bitmap.width, bitmap.height);
      info.frames.push_back({std::move(frameSpec), bitmap.width, bitmap.height, drawn});
    }
  } catch (const Velmara::Error& error) {
    throw PluginError(error.Status(),
                      "plug-in \"" + info.path.string() + "\": image set: " + error.what());
  }
  return info;
}

}  // namespace

PluginInfo ReadPluginInfo(const Plugin& plugin) {
  std::string name = plugin.Name();
  return ReadPluginInfo(plugin.Path(), std::move(name), plugin.Images());
}

PluginInfo ReadPluginInfo(const std::filesystem::path& path, std::string name,
                          const Velmara::ImageSet& imageSet) {
  PluginInfo info = DescribeImageSet(path, std::move(name), imageSet);
  info.identity = plugin_format::ReadPluginFile(info.path).Identity();
  return info;
}

PluginInfo ReadPluginInfo(const plugin_format::PluginFile& file) {
  PluginInfo info = DescribeImageSet(file.path, ReadPluginName(file), OpenImageSet(file));
  info.identity = file.Identity();
  return info;
}

namespace {

using Json = nlohmann::ordered_json;

// {"format", "source", "file_version", "product_version", "strings": {key: value, ...}},
// or null when the file carries no identity.
Json IdentityJson(const std::optional<plugin_format::ModuleIdentity>& identity) {
  if (!identity.has_value()) return nullptr;
  Json strings = Json::object();
  for (const auto& [key, value] : identity->strings) strings[key] = value;
  const auto textOrNull = [](const std::string& text) -> Json {
    return text.empty() ? Json(nullptr) : Json(text);
  };
  return Json{{"format", identity->format == plugin_format::PluginKind::kElf ? "elf" : "pe"},
              {"source", identity->source},
              {"file_version", textOrNull(identity->fileVersion)},
              {"product_version", textOrNull(identity->productVersion)},
              {"strings", strings}};
}

std::string Dump(const Json& document) {
  // Names and texts come from the plug-in; invalid UTF-8 is replaced rather than thrown on.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string FormatIdentityText(const std::optional<plugin_format::ModuleIdentity>& identity) {
  std::ostringstream out;
  if (!identity.has_value()) {
    out << "identity       none\n";
    return out.str();
  }
  // Every text here is the file's: shown with its control characters escaped.
  out << "identity       " << plugin_format::FormatName(identity->format) << ", "
      << TerminalSafe(identity->source) << "\n";
  std::vector<std::pair<std::string, std::string>> lines;
  if (!identity->fileVersion.empty()) lines.emplace_back("(file version)", identity->fileVersion);
  if (!identity->productVersion.empty()) {
    lines.emplace_back("(product version)", identity->productVersion);
  }
  for (const auto& [key, value] : identity->strings) lines.emplace_back(key, value);
  std::size_t keyWidth = 17;  // "(product version)"
  for (auto& [key, value] : lines) {
    key = TerminalSafe(key);
    value = TerminalSafe(value);
    keyWidth = std::max(keyWidth, key.size());
  }
  for (const auto& [key, value] : lines) {
    out << "  " << key;
    if (!value.empty()) out << std::string(keyWidth - key.size() + 2, ' ') << value;
    out << "\n";
  }
  return out.str();
}

std::string FormatIdentityOnlyText(const std::filesystem::path& path,
                                   const std::optional<plugin_format::ModuleIdentity>& identity) {
  return "plug-in        " + TerminalSafe(path.string()) + "\n" + FormatIdentityText(identity);
}

std::string FormatIdentityOnlyJson(const std::filesystem::path& path,
                                   const std::optional<plugin_format::ModuleIdentity>& identity) {
  return Dump(Json{{"plugin", path.string()}, {"identity", IdentityJson(identity)}});
}

std::string FormatPluginInfoText(const PluginInfo& info) {
  std::ostringstream out;
  const Velmara::Animation& config = info.animation;
  out << "plug-in        " << TerminalSafe(info.path.string()) << "\n"
      << "name           " << TerminalSafe(info.name) << "\n"
      << "version        " << TerminalSafe(info.version) << "\n"
      << "max size       " << config.maxSizeW << " x " << config.maxSizeH << "\n"
      << "layer          " << config.layer << "\n"
      << "repeat offset  x " << config.repeatOffsetX << ", y " << config.repeatOffsetY << "\n"
      << "bitmaps        " << info.bitmapCount << "\n"
      << "frames         " << info.frames.size() << ", one pass "
      << FormatCount(info.TotalDuration()) << " ms\n\n"
      << FormatIdentityText(info.identity) << "\n";

  std::vector<std::string> images;
  std::size_t imageWidth = 5;
  for (const FrameInfo& frame : info.frames) {
    images.push_back(TerminalSafe(frame.frameSpec.image));
    imageWidth = std::max(imageWidth, images.back().size());
  }
  const auto width = [](std::size_t n) { return std::setw(static_cast<int>(n)); };
  out << std::right << width(5) << "frame"
      << "  " << std::left << width(imageWidth) << "image" << std::right << width(6) << "x"
      << width(6) << "y" << width(8) << "delay"
      << "  " << std::left << width(9) << "size"
      << "drawn box (x, y)"
      << "\n";
  for (std::size_t at = 0; at < info.frames.size(); ++at) {
    const FrameInfo& frame = info.frames[at];
    std::ostringstream size;
    size << frame.width << "x" << frame.height;
    std::ostringstream box;
    if (frame.drawn.empty) {
      box << "(nothing drawn)";
    } else {
      box << frame.drawn.minX << ".." << frame.drawn.maxX << ", " << frame.drawn.minY << ".."
          << frame.drawn.maxY;
    }
    out << std::right << width(5) << frame.frameSpec.frame << "  " << std::left << width(imageWidth)
        << images[at] << std::right << width(6) << frame.frameSpec.x << width(6)
        << frame.frameSpec.y << width(8) << frame.frameSpec.delay << "  " << std::left << width(9)
        << size.str() << box.str() << "\n";
  }
  out << "total " << FormatCount(info.TotalDuration()) << " ms\n";
  return out.str();
}

// The JSON form, one object; keys are stable for scripts:
//   plugin             the file as given on the command line
//   name               GetName's text
//   version            the image set's "version" text
//   max_size           {"width", "height"}: MaxSize_W, MaxSize_H
//   layer              Layer
//   repeat_offset      {"x", "y"}: Repeat_Offset_X, Repeat_Offset_Y
//   bitmap_count       number of bitmaps in the image set
//   total_duration_ms  sum of the delays: one pass through the frames
//   frames             array in showing order, each:
//     frame, image, x, y   Frame, Image, X, Y
//     delay_ms             Delay
//     width, height        the bitmap's size in pixels
//     drawn_box            {"min_x", "min_y", "max_x", "max_y"} of the pixels with
//                          alpha above 0 (inclusive), or null when none is drawn
//   identity           what the file states about itself, read without loading it, or
//                      null when it carries nothing:
//     format             "elf" (the identity note) or "pe" (the version block)
//     source             ".note.quillora.identity" or "VERSIONINFO <string table>"
//     file_version,      PE: the version block's fixed part, "a.b.c.d"; ELF: null
//     product_version
//     strings            {key: value} in stored order
std::string FormatPluginInfoJson(const PluginInfo& info) {
  Json frames = Json::array();
  for (const FrameInfo& frame : info.frames) {
    Json box = nullptr;
    if (!frame.drawn.empty) {
      box = Json{{"min_x", frame.drawn.minX},
                 {"min_y", frame.drawn.minY},
                 {"max_x", frame.drawn.maxX},
                 {"max_y", frame.drawn.maxY}};
    }
    frames.push_back(Json{{"frame", frame.frameSpec.frame},
                          {"image", frame.frameSpec.image},
                          {"x", frame.frameSpec.x},
                          {"y", frame.frameSpec.y},
                          {"delay_ms", frame.frameSpec.delay},
                          {"width", frame.width},
                          {"height", frame.height},
                          {"drawn_box", box}});
  }
  const Json document{
      {"plugin", info.path.string()},
      {"name", info.name},
      {"version", info.version},
      {"max_size", Json{{"width", info.animation.maxSizeW}, {"height", info.animation.maxSizeH}}},
      {"layer", info.animation.layer},
      {"repeat_offset",
       Json{{"x", info.animation.repeatOffsetX}, {"y", info.animation.repeatOffsetY}}},
      {"bitmap_count", info.bitmapCount},
      {"total_duration_ms", info.TotalDuration()},
      {"frames", frames},
      {"identity", IdentityJson(info.identity)}};
  return Dump(document);
}

}  // namespace quillora::host
