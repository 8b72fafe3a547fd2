#pragma once
// What the page asks of the C++: each job takes the file's bytes as they came from the
// person's disk and answers with bytes (JSON text or a finished file). The jobs run on
// the in-memory file system of the wasm module, each in a fresh folder of its own, so
// that the native code paths (which read and write files) run unchanged and a job leaves
// nothing behind. Every failure is an exception whose message says what and where.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quillora::web {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Progress of a long job: the stage ("frames", "compress", "export") and how far.
using Progress = std::function<void(const char* stage, std::uint64_t done, std::uint64_t total)>;

// `quillora info --json`, for a plug-in file called fileName (the "plugin" member).
[[nodiscard]] std::string InspectJob(const std::string& fileName, ByteView plugin);

// `quillora verify --json`; a signature cannot be checked in a page (no osslsigncode):
// its row says so, as on a machine without osslsigncode.
[[nodiscard]] std::string VerifyJob(const std::string& fileName, ByteView plugin);

// The frames composed on the canvas, for the player: a 32-bit little-endian length, that
// many bytes of JSON ({"name", "version", "width", "height", "frames": [{"frame",
// "delay_ms"}]}), then each frame's width * height * 4 RGBA bytes in showing order.
[[nodiscard]] Bytes AnimationJob(const std::string& fileName, ByteView plugin,
                                 const Progress& progress);

// `quillora export` to "gif", "webp" (lossless), "apng", or "png" (the frame folder's
// files, as one zip archive of frame_01.png ...), with loops 0.
[[nodiscard]] Bytes ExportJob(const std::string& fileName, ByteView plugin,
                              const std::string& format, const Progress& progress);

// `quillora import`'s reading of an animated GIF, WebP or PNG: a 32-bit length, JSON
// ({"width", "height", "frames": [{"delay_ms", "size"}]}), then each frame's PNG (the
// stored form) in order.
[[nodiscard]] Bytes ImportJob(ByteView animation);

struct PackFrame {
  ByteView png;
  std::int64_t delayMs = 0;
};

struct PackRequest {
  std::string name;
  std::string version;
  std::string kind;       // "dll" or "so"
  ByteView templateFile;  // the template plug-in of that kind
  std::vector<PackFrame> frames;
};

// `quillora pack` of the assets folder these frames make: frames/1.png ... in the order
// given, each at (0, 0) with its delay, MaxSize the first frame's size, Layer and the
// repeat offsets 0, no identity.json. The same bytes as the native program writes.
[[nodiscard]] Bytes PackJob(const PackRequest& request, const Progress& progress);

// Decodes the plug-in's payload through Velmara `runs` times (as GetImages does) and
// answers with each run's milliseconds as JSON: the page's side of the decode benchmark.
[[nodiscard]] std::string DecodeTimesJob(ByteView plugin, int runs);

}  // namespace quillora::web
