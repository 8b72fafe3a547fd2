// Packing a large animation, beside its floor: the LZMA compression of the same stream.
//
// WholePack     ReadAssetFolder (files read, frames converted to the stored form on every
//               core) and Pack (record stream, LZMA, the decode that checks it), for a
//               folder of generated frames written as ImageMagick writes them (zlib's
//               default level, a text chunk): every frame needs converting.
// LzmaEncode    EncodeLzmaAlone of the record stream that WholePack makes, alone.
//
// At the end the ratio WholePack / LzmaEncode is printed. QUILLORA_PACK_BENCH_FRAMES sets
// the frame count (default 1,000, 300 x 300 with noise in them).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include "imageset/animation_config.h"
#include "png/png_chunks.h"
#include "resources/lzma_alone.h"
#include "assets_folder/asset_folder.h"
#include "packer/packer.h"

namespace {

namespace fs = std::filesystem;
namespace imageset = quillora::imageset;
namespace png = quillora::png;
namespace assets = quillora::assets;
namespace packer = quillora::packer;

constexpr std::uint32_t kSize = 300;

std::size_t FrameCount() {
  const char* text = std::getenv("QUILLORA_PACK_BENCH_FRAMES");
  return text != nullptr ? std::max<std::size_t>(1, std::strtoul(text, nullptr, 10)) : 1000;
}

// A figure-like disc on a transparent background, its colours shifting from frame to
// frame, with a band of noise that no two frames share (xorshift, seeded per frame).
std::vector<std::uint8_t> NoisyFrame(std::size_t index) {
  std::vector<std::uint8_t> rgba(std::size_t{kSize} * kSize * 4, 0);
  std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(index * 7919 + 1);
  for (std::uint32_t y = 0; y < kSize; ++y) {
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const int dx = static_cast<int>(x) - 150;
      const int dy = static_cast<int>(y) - 150;
      if (dx * dx + dy * dy > 120 * 120) continue;
      std::uint8_t* pixel = &rgba[(std::size_t{y} * kSize + x) * 4];
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const std::uint32_t noise = y > 135 && y < 165 ? state & 0x3F : 0;
      pixel[0] = static_cast<std::uint8_t>((x + index) & 0xFF);
      pixel[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, y / 2 + noise));
      pixel[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, 128 + noise));
      pixel[3] = 255;
    }
  }
  return rgba;
}

std::vector<std::byte> AuthorPng(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> raw;
  for (std::uint32_t row = 0; row < kSize; ++row) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + row * kSize * 4, rgba.begin() + (row + 1) * kSize * 4);
  }
  uLongf length = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::byte> deflated(length);
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &length, raw.data(), static_cast<uLong>(raw.size()),
            Z_DEFAULT_COMPRESSION);
  deflated.resize(length);
  std::vector<std::byte> png = {std::byte{0x89}, std::byte{'P'}, std::byte{'N'}, std::byte{'G'},
                                std::byte{'\r'}, std::byte{'\n'}, std::byte{0x1A}, std::byte{'\n'}};
  std::vector<std::byte> ihdr;
  png::AppendPngU32(ihdr, kSize);
  png::AppendPngU32(ihdr, kSize);
  for (const int b : {8, 6, 0, 0, 0}) ihdr.push_back(static_cast<std::byte>(b));
  png::AppendPngChunk(png, "IHDR", ihdr);
  const std::string text = "Software\0bench";
  png::AppendPngChunk(png, "tEXt", std::as_bytes(std::span<const char>(text.data(), text.size())));
  png::AppendPngChunk(png, "IDAT", deflated);
  png::AppendPngChunk(png, "IEND", {});
  return png;
}

void WriteFile(const fs::path& path, std::span<const std::byte> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The generated folder, made once per run in the temporary folder and removed at exit.
const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / ("quillora_pack_bench_" + std::to_string(::getpid()));
    fs::create_directories(path / "frames");
    imageset::AnimationConfig config;
    config.MaxSize_W = config.MaxSize_H = kSize;
    for (std::size_t index = 0; index < FrameCount(); ++index) {
      const std::string image = std::to_string(index + 1) + ".png";
      WriteFile(path / "frames" / image, AuthorPng(NoisyFrame(index)));
      config.Frames.push_back({static_cast<std::int64_t>(index + 1), image, 0, 0, 100});
    }
    const std::string configText = imageset::WriteAnimationConfigText(config);
    WriteFile(path / "config.json", std::as_bytes(std::span<const char>(configText.data(), configText.size())));
    WriteFile(path / "name.txt", std::as_bytes(std::span<const char>("Noise", 5)));
    WriteFile(path / "version.txt", std::as_bytes(std::span<const char>("1.0.0.0", 7)));
    std::atexit([] { fs::remove_all(Folder()); });
    return path;
  }();
  return folder;
}

const std::vector<std::byte>& Stream() {
  static const std::vector<std::byte> stream = packer::Pack(assets::ReadAssetFolder(Folder())).stream;
  return stream;
}

void WholePack(benchmark::State& state) {
  for (auto _ : state) {
    const packer::PackedResources packed = packer::Pack(assets::ReadAssetFolder(Folder()));
    benchmark::DoNotOptimize(packed.area.data());
  }
}
BENCHMARK(WholePack)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

void LzmaEncode(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<std::byte> payload = quillora::resources::EncodeLzmaAlone(Stream());
    benchmark::DoNotOptimize(payload.data());
  }
}
BENCHMARK(LzmaEncode)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      failed_ = failed_ || run.error_occurred;
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
        seconds_[run.run_name.function_name].push_back(run.GetAdjustedRealTime() /
                                                       benchmark::GetTimeUnitMultiplier(run.time_unit));
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double whole = Median("WholePack");
    const double lzma = Median("LzmaEncode");
    if (whole > 0 && lzma > 0) {
      std::printf("\nWholePack %.3f s / LzmaEncode %.3f s = %.3f (%zu frames, stream %zu bytes)\n", whole, lzma,
                  whole / lzma, FrameCount(), Stream().size());
    }
  }

  [[nodiscard]] bool Failed() const { return failed_; }

 private:
  double Median(const std::string& name) {
    std::vector<double>& values = seconds_[name];
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  std::map<std::string, std::vector<double>> seconds_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    benchmark::AddCustomContext("frames", std::to_string(FrameCount()));
    benchmark::AddCustomContext("stream bytes", std::to_string(Stream().size()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillora_pack_bench: %s\n", error.what());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Failed() ? 1 : 0;
}
