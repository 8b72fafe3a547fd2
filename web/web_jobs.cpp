/*
 * Turns the page's bytes into calls of the native plug-in code and its results back into bytes. A
 * job that needs files first makes a JobFolder, then writes its input there under a short relative
 * name, so that the native code opens it as it would on a disk; import works from memory alone.
 * Answers that mix facts and binary data start with the header from WithHeader, whose JSON tells
 * the reader how to cut up the rest. The jobs share the current folder, so one must end before the
 * next begins. Failures leave as exceptions, and unwinding removes the folder then too.
 */
#include "web/web_jobs.h"

#include <emscripten/emscripten.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <system_error>

#include "assets_folder/animation_name.h"
#include "assets_folder/asset_folder.h"
#include "assets_folder/asset_writer.h"
#include "authoring/import/imported_animation.h"
#include "host/export/composer.h"
#include "host/export/encoders.h"
#include "host/export/read_animation.h"
#include "host/plugin_contents.h"
#include "host/plugin_info.h"
#include "host/verify/plugin_rules.h"
#include "imageset/animation_config.h"
#include "png/frame_png.h"
#include "output/pending_folder.h"
#include "packer/packer.h"
#include "packer/pictures.h"
#include "packer/plugin_pack.h"
#include "plugin_format/format_names.h"
#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"
#include "plugin_format/plugin_kind.h"
#include "plugin_format/plugin_writer.h"
#include "velmara/velmara.h"
#include "web/zip_writer.h"

namespace quillora::web {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The frames that the player holds at once, composed: past this a file is refused with a
// message rather than growing the page's memory toward its cap.
constexpr std::uint64_t kMaxPlayerBytes = std::uint64_t{256} << 20;

// A fresh folder of the in-memory file system for one job, the current folder while it
// lasts, removed with everything in it afterwards.
class JobFolder {
 public:
  JobFolder() {
    // Counts up for as long as the module lives, so no two jobs get the same path, even if an
    // earlier removal failed.
    static std::uint64_t counter = 0;
    path_ = fs::path("/jobs") / std::to_string(++counter);
    fs::create_directories(path_);
    // Relative names such as "2.png" resolve here from now on, which PutPlugin and PackJob rely
    // on.
    fs::current_path(path_);
  }
  ~JobFolder() {
    // Both calls take an error_code because a destructor must not throw, least of all while a
    // job's own exception is on its way out.
    std::error_code ignored;
    // Steps out first, so that the folder being removed is not the current one.
    fs::current_path("/", ignored);
    fs::remove_all(path_, ignored);
  }
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;

  [[nodiscard]] const fs::path& Path() const noexcept { return path_; }

 private:
  fs::path path_;
};

// The file's own name, as the native program is given it: no folders, never empty.
std::string PlainName(const std::string& fileName) {
  // "a/b/x.dll" gives "x.dll". "a/" gives an empty name, and "." and ".." would name folders, so
  // these three become "plugin".
  std::string name = fs::path(fileName).filename().string();
  if (name.empty() || name == "." || name == "..") name = "plugin";
  return name;
}

void WriteFile(const fs::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closed before the test, because the last buffered bytes are written only here and a failure to
  // write them must show in the stream's state.
  out.close();
  if (!out)
    throw std::runtime_error("cannot hold \"" + path.filename().string() +
                             "\" in the page's memory");
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The iterators read the buffer directly and leave the stream's flags alone. A file that did not
  // open has its fail flag set and throws below; an empty file gives no bytes and no error.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof())
    throw std::runtime_error("cannot read \"" + path.filename().string() + "\" back");
  return bytes;
}

// The plug-in written into the job's folder under its own name: the path to give the
// native code, relative to the folder, as `quillora info NAME` is given it.
fs::path PutPlugin(const std::string& fileName, ByteView plugin) {
  const fs::path path = PlainName(fileName);
  WriteFile(path, plugin);
  return path;
}

// A JSON header with binary parts after it.
Bytes WithHeader(const Json& header) {
  // Names in a plug-in may not be valid UTF-8: with replace, bad bytes become U+FFFD where dump
  // would otherwise throw. The length is taken afterwards, from the text as it is sent.
  const std::string text = header.dump(-1, ' ', false, Json::error_handler_t::replace);
  Bytes out;
  const auto size = static_cast<std::uint32_t>(text.size());
  // Lowest byte first, and the four length bytes do not count themselves: a text of 300 bytes
  // (0x12c) starts 2c 01 00 00.
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// Another view of the same memory for code that takes std::byte; it owns nothing and must not
// outlive the bytes.
std::span<const std::byte> AsBytes(ByteView bytes) {
  return {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()};
}

// Copies progress into the returned function but keeps stage as a bare pointer, so stage must be a
// string literal or live as long. An empty progress is skipped, since calling it would throw.
host::FrameProgress FrameProgressOf(const Progress& progress, const char* stage) {
  return [progress, stage](std::size_t done, std::size_t total) {
    if (progress) progress(stage, done, total);
  };
}

}  // namespace

std::string InspectJob(const std::string& fileName, ByteView plugin) {
  // Must stand before PutPlugin, which writes to the current folder. The same order holds in the
  // other jobs that use it.
  const JobFolder folder;
  const fs::path path = PutPlugin(fileName, plugin);
  return host::FormatPluginInfoJson(host::ReadPluginInfo(plugin_format::ReadPluginFile(path)));
}

std::string VerifyJob(const std::string& fileName, ByteView plugin) {
  const JobFolder folder;
  const fs::path path = PutPlugin(fileName, plugin);
  const auto rows = host::verify::VerifyPlugin(plugin_format::ReadPluginFile(path));
  Json rules = Json::array();
  bool failed = false;
  for (const host::verify::RuleResult& row : rows) {
    // One failed rule fails the whole, and later rows cannot undo it. Any other status leaves the
    // result at "pass" but still shows in its own row.
    failed = failed || row.status == host::verify::Status::kFail;
    rules.push_back({{"id", row.id},
                     {"title", row.title},
                     {"status", host::verify::StatusName(row.status)},
                     {"where", row.where},
                     {"detail", row.detail}});
  }
  // path is the bare name from PutPlugin, so the page sees no folder of the in-memory file system.
  const Json document = {
      {"plugin", path.string()}, {"result", failed ? "fail" : "pass"}, {"rules", rules}};
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Bytes AnimationJob(const std::string& fileName, ByteView plugin, const Progress& progress) {
  const JobFolder folder;
  const host::Animation animation = host::ReadAnimation(PutPlugin(fileName, plugin));
  // Widened to 64 bits before multiplying, since size_t has 32 in wasm32. At 640 x 480 a frame is
  // 1,228,800 bytes, so 218 frames fit under the limit and 219 are refused.
  const std::uint64_t frameBytes =
      std::uint64_t{animation.canvasWidth} * animation.canvasHeight * 4;
  if (frameBytes * animation.frames.size() > kMaxPlayerBytes) {
    throw std::runtime_error("the animation's " + std::to_string(animation.frames.size()) +
                             " frames of " + std::to_string(animation.canvasWidth) + " x " +
                             std::to_string(animation.canvasHeight) +
                             " pixels need more than the player's 256 MiB; export it instead");
  }
  // Made an array from the start, so that no frames give [] and not null.
  Json frames = Json::array();
  for (const host::AnimationFrame& frame : animation.frames) {
    frames.push_back({{"frame", frame.number}, {"delay_ms", frame.delayMs}});
  }
  Bytes out = WithHeader({{"name", animation.name},
                          {"version", animation.version},
                          {"width", animation.canvasWidth},
                          {"height", animation.canvasHeight},
                          {"frames", frames}});
  // The full size is known, so it is set aside once; growing step by step would hold the old and
  // the new buffer together at each move. Only one composed frame exists beside it at a time.
  out.reserve(out.size() + frameBytes * animation.frames.size());
  for (std::size_t index = 0; index < animation.frames.size(); ++index) {
    const host::ComposedFrame composed = host::ComposeFrame(animation, index);
    out.insert(out.end(), composed.rgba.begin(), composed.rgba.end());
    if (progress) progress("compose", index + 1, animation.frames.size());
  }
  return out;
}

Bytes ExportJob(const std::string& fileName, ByteView plugin, const std::string& format,
                const Progress& progress) {
  const JobFolder folder;
  const host::Animation animation = host::ReadAnimation(PutPlugin(fileName, plugin));
  // Tested before the format, so an empty animation gets this message whatever format was asked
  // for.
  if (animation.frames.empty()) throw host::ExportError("the animation has no frames");
  const host::FrameProgress frameProgress = FrameProgressOf(progress, "export");
  if (format == "gif") return host::EncodeGif(animation, 0, frameProgress);
  if (format == "webp") return host::EncodeWebp(animation, 0, -1, frameProgress);
  if (format == "apng") return host::EncodeApng(animation, 0, frameProgress);
  // The frames go to files first and are read back, so the archive holds what the folder export
  // writes. The names come from FrameFileNames, which also sets their order in the archive.
  if (format == "png") {
    const fs::path frames = folder.Path() / "frames";
    host::WriteFrameFolder(animation, frames, output::Existing::kRefuse, frameProgress);
    std::vector<ZipEntry> entries;
    for (const fs::path& name : host::FrameFileNames(animation.frames.size())) {
      entries.push_back({name.string(), ReadFile(frames / name)});
    }
    return WriteZip(entries);
  }
  throw std::runtime_error("unknown export format \"" + format + "\" (gif, webp, apng or png)");
}

Bytes ImportJob(ByteView animationFile) {
  const authoring::ImportedAnimation animation = authoring::ImportAnimation(AsBytes(animationFile));
  Json frames = Json::array();
  for (const authoring::ImportedFrame& frame : animation.frames) {
    // The sizes are what lets the reader find each PNG in the data after the header, so both loops
    // must go through the frames in the same order.
    frames.push_back({{"delay_ms", frame.delayMs}, {"size", frame.png.size()}});
  }
  Bytes out =
      WithHeader({{"width", animation.width}, {"height", animation.height}, {"frames", frames}});
  for (const authoring::ImportedFrame& frame : animation.frames) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.png.data());
    out.insert(out.end(), bytes, bytes + frame.png.size());
  }
  return out;
}

Bytes PackJob(const PackRequest& request, const Progress& progress) {
  if (request.frames.empty()) throw std::runtime_error("no frames to pack: give at least one PNG");
  // The kind is found through a made-up file name: "dll" is looked up as "plugin.dll".
  const plugin_format::PluginKind kind = plugin_format::KindForFileName("plugin." + request.kind);
  const std::span<const std::byte> templateBytes = AsBytes(request.templateFile);
  const plugin_format::PluginFile templateFile = plugin_format::ReadPluginBytes(
      std::vector<std::byte>(templateBytes.begin(), templateBytes.end()), "the page's template");

  // The frames as the files `quillora pack 1.png 2.png ... --delays ...` would be given,
  // read by the packer itself: the same checks, the same folder, the same bytes.
  const JobFolder folder;
  std::vector<fs::path> inputs;
  packer::PictureOptions pictures;
  pictures.name = assets::FoldAnimationName(request.name);  // as quillora pack --name folds it
  // An empty version leaves the default of PictureOptions in place.
  if (!request.version.empty()) pictures.version = request.version;
  for (std::size_t index = 0; index < request.frames.size(); ++index) {
    // Named relative to the job's folder, the working one: messages name "2.png".
    inputs.push_back(std::to_string(index + 1) + ".png");
    // Each frame adds one file to inputs and one delay to delays, so the two lists stay in step:
    // index 0 is "1.png" with the first delay.
    WriteFile(folder.Path() / inputs.back(), request.frames[index].png);
    const std::int64_t delay = request.frames[index].delayMs;
    // Checked before the cast, which would otherwise wrap quietly: -1 would become 4,294,967,295
    // and 4,294,967,296 would become 0.
    if (delay < 0 || delay > std::numeric_limits<std::uint32_t>::max()) {
      throw std::runtime_error("frame " + std::to_string(index + 1) + ": a delay of " +
                               std::to_string(delay) + " ms is not a number of milliseconds");
    }
    pictures.delays.push_back(static_cast<std::uint32_t>(delay));
  }
  assets::ReadOptions readOptions;
  readOptions.threads = 1;  // the worker is one thread
  readOptions.framesConverted = [&](std::size_t done, std::size_t total) {
    if (progress) progress("frames", done, total);
  };
  const assets::AssetFolder assets = packer::ReadPackInputs(inputs, pictures, readOptions);
  packer::PackOptions packOptions;
  packOptions.bytesCompressed = [&](std::uint64_t done, std::uint64_t total) {
    if (progress) progress("compress", done, total);
  };
  const packer::PackedPlugin packed = packer::PackPlugin(templateFile, kind, assets, packOptions);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(packed.module.data());
  // The packed module is local, so its bytes are copied into the answer through the pointer pair.
  return {bytes, bytes + packed.module.size()};
}

std::string DecodeTimesJob(ByteView plugin, int runs) {
  const JobFolder folder;
  const fs::path path = PutPlugin("plugin", plugin);
  const plugin_format::PluginFile file = plugin_format::ReadPluginFile(path);
  // Made a std::string so that c_str() below is sure to end in a zero.
  const std::string payloadName(plugin_format::kPayloadResourceName);
  const auto payload = host::FindAreaResource(file, payloadName);
  if (!payload) throw std::runtime_error("the plug-in has no resource " + payloadName);
  Json times = Json::array();
  // The file is read and the payload found before the clock starts, so a run times only the
  // decoding and the freeing of its handle. With runs at 0 or less the list is empty.
  for (int run = 0; run < runs; ++run) {
    const double start = emscripten_get_now();
    intptr_t handle = 0;
    if (Velmara_GetImageSet(payloadName.c_str(),
                            reinterpret_cast<const std::uint8_t*>(payload->data()), payload->size(),
                            &handle) != VELMARA_OK) {
      // The handle is freed only after a success; a failed run ends the job and drops the times so
      // far.
      throw std::runtime_error(std::string("decode: ") + Velmara_LastError());
    }
    (void)Velmara_HandleFree(handle);
    times.push_back(emscripten_get_now() - start);
  }
  return Json{{"runs_ms", times}}.dump();
}

}  // namespace quillora::web
