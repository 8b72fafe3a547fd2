// Packing an animation, beside its floor: the LZMA compression of the same stream, for
// 14, 100 and 1,000 frames.
//
// WholePack/N   ReadAndPack over ReadAssetFolder: the files read, the frames converted to
//               the stored form on every core while the record stream is already being
//               compressed, then the one decode through Velmara that checks the result,
//               for a folder of N generated frames written as ImageMagick writes them
//               (zlib's default level, a text chunk): every frame needs converting.
// LzmaEncode/N  EncodeLzmaAlone of the record stream that WholePack/N makes, alone, with
//               the packer's settings.
// ReadFolder/N  ReadAssetFolder alone: the files read and converted.
// CheckDecode/N the check's decode of the payload through Velmara (with helper threads, as
//               the packer decodes it), alone.
// PairedPack/N  WholePack/N and LzmaEncode/N as pairs, one right after the other in an
//               order that turns with every pair; its ratio is the median of the pairs'
//               ratios. Whatever slows the machine for a while slows both sides of a pair
//               alike, which separate benchmarks, seconds apart, cannot promise.
//
// At the end, for each N, the paired ratio is printed, then the ratio of the separate
// medians WholePack / LzmaEncode with its parts, and the cost per stream byte of both at
// 1,000 frames against 100 (a ratio of 1 is linear).
// QUILLORA_PACK_BENCH_FRAMES=N runs one frame count instead;
// QUILLORA_PACK_BENCH_REPETITIONS=R repeats each benchmark R times (3 unless set);
// QUILLORA_PACK_BENCH_PAIRS=P runs P pairs (15, and 3 at 1,000 frames, unless set).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include "imageset/animation_config.h"
#include "png/png_chunks.h"
#include "resources/lzma_alone.h"
#include "assets_folder/asset_folder.h"
#include "packer/packer.h"
#include "velmara/velmara.h"

namespace {

namespace fs = std::filesystem;
namespace imageset = quillora::imageset;
namespace png = quillora::png;
namespace assets = quillora::assets;
namespace packer = quillora::packer;

constexpr std::uint32_t kSize = 300;

std::vector<std::size_t> FrameCounts() {
  const char* text = std::getenv("QUILLORA_PACK_BENCH_FRAMES");
  if (text != nullptr) return {std::max<std::size_t>(1, std::strtoul(text, nullptr, 10))};
  return {14, 100, 1000};
}

// A figure-like disc on a transparent background, its colours shifting from frame to
// frame in steps of four pixels, with a band of noise 13 rows high that no two frames
// share (xorshift, seeded per frame): about 19 KB in the stored form, as real artwork
// is (the built-in frames average 23 KB), so that 1,000 frames make a record stream of
// 19 MB, well under the stream limit of a decode.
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
      const std::uint32_t noise = y > 143 && y < 157 ? state & 0x3F : 0;
      pixel[0] = static_cast<std::uint8_t>((x / 4 + index) & 0xFF);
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
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &length, raw.data(),
            static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
  deflated.resize(length);
  std::vector<std::byte> png = {std::byte{0x89}, std::byte{'P'},  std::byte{'N'},  std::byte{'G'},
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
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The generated folder of count frames, made once per run in the temporary folder and
// removed at exit, and the record stream and payload that its pack makes.
struct Sample {
  fs::path folder;
  std::vector<std::byte> stream;
  std::vector<std::byte> payload;
};

std::map<std::size_t, Sample>& Samples() {
  static std::map<std::size_t, Sample> samples;
  return samples;
}

const Sample& SampleOf(std::size_t count) {
  Sample& sample = Samples()[count];
  if (!sample.folder.empty()) return sample;
  const fs::path path =
      fs::temp_directory_path() /
      ("quillora_pack_bench_" + std::to_string(::getpid()) + "_" + std::to_string(count));
  fs::create_directories(path / "frames");
  imageset::AnimationConfig config;
  config.MaxSize_W = config.MaxSize_H = kSize;
  for (std::size_t index = 0; index < count; ++index) {
    const std::string image = std::to_string(index + 1) + ".png";
    WriteFile(path / "frames" / image, AuthorPng(NoisyFrame(index)));
    config.Frames.push_back({static_cast<std::int64_t>(index + 1), image, 0, 0, 100});
  }
  const std::string configText = imageset::WriteAnimationConfigText(config);
  WriteFile(path / "config.json",
            std::as_bytes(std::span<const char>(configText.data(), configText.size())));
  WriteFile(path / "name.txt", std::as_bytes(std::span<const char>("Noise", 5)));
  WriteFile(path / "version.txt", std::as_bytes(std::span<const char>("1.0.0.0", 7)));
  sample.folder = path;
  const packer::PackedResources packed = packer::Pack(assets::ReadAssetFolder(path));
  sample.stream = packed.stream;
  sample.payload = packed.payload;
  return sample;
}

void RemoveSamples() {
  for (const auto& [count, sample] : Samples()) fs::remove_all(sample.folder);
}

void PackOnce(const fs::path& folder) {
  const packer::ReadAndPacked packed = packer::ReadAndPack(
      [&](const assets::ReadOptions& options) { return assets::ReadAssetFolder(folder, options); });
  benchmark::DoNotOptimize(packed.resources.area.data());
}

void EncodeOnce(const std::vector<std::byte>& stream) {
  const std::vector<std::byte> payload = quillora::resources::EncodeLzmaAlone(stream);
  benchmark::DoNotOptimize(payload.data());
}

void WholePack(benchmark::State& state, std::size_t count) {
  const fs::path& folder = SampleOf(count).folder;
  for (auto _ : state) PackOnce(folder);
}

void PairedPack(benchmark::State& state, std::size_t count) {
  using Clock = std::chrono::steady_clock;
  const Sample& sample = SampleOf(count);
  std::vector<double> ratios;
  bool packFirst = true;
  for (auto _ : state) {
    double pack = 0;
    double encode = 0;
    for (const bool packNow : {packFirst, !packFirst}) {
      const Clock::time_point start = Clock::now();
      if (packNow) {
        PackOnce(sample.folder);
      } else {
        EncodeOnce(sample.stream);
      }
      (packNow ? pack : encode) = std::chrono::duration<double>(Clock::now() - start).count();
    }
    ratios.push_back(pack / encode);
    packFirst = !packFirst;
  }
  // The median pair: one pair that a neighbour's burst hit does not move it.
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}

void ReadFolder(benchmark::State& state, std::size_t count) {
  const fs::path& folder = SampleOf(count).folder;
  for (auto _ : state) {
    const assets::AssetFolder read = assets::ReadAssetFolder(folder);
    benchmark::DoNotOptimize(read.frames.data());
  }
}

void LzmaEncode(benchmark::State& state, std::size_t count) {
  const std::vector<std::byte>& stream = SampleOf(count).stream;
  for (auto _ : state) EncodeOnce(stream);
}

void CheckDecode(benchmark::State& state, std::size_t count) {
  const std::vector<std::byte>& payload = SampleOf(count).payload;
  VelmaraLimits limits{};
  limits.size = sizeof limits;
  (void)Velmara_DefaultLimits(&limits);
  limits.helperThreads = std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
  for (auto _ : state) {
    intptr_t handle = 0;
    if (Velmara_DecodeImageSet("DllTemplate.Images.lzma",
                               reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                               &limits, nullptr, nullptr, &handle) != VELMARA_OK) {
      state.SkipWithError(Velmara_LastError());
      break;
    }
    (void)Velmara_HandleFree(handle);
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      failed_ = failed_ || run.error_occurred;
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
        seconds_[run.run_name.function_name].push_back(
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
        if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) {
          paired_[run.run_name.function_name] = ratio->second.value;
        }
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const std::size_t count : FrameCounts()) {
      const auto paired = paired_.find("PairedPack/" + std::to_string(count));
      if (paired != paired_.end()) {
        std::printf("%5zu frames: paired WholePack / LzmaEncode = %.3f\n", count, paired->second);
      }
    }
    for (const std::size_t count : FrameCounts()) {
      const double whole = Median("WholePack", count);
      const double lzma = Median("LzmaEncode", count);
      const double check = Median("CheckDecode", count);
      const double read = Median("ReadFolder", count);
      if (whole > 0 && lzma > 0) {
        std::printf(
            "%5zu frames: WholePack %.3f s / LzmaEncode %.3f s = %.3f; of it ReadFolder %.3f s, "
            "CheckDecode %.3f s (stream %zu bytes)\n",
            count, whole, lzma, whole / lzma, read, check, SampleOf(count).stream.size());
      }
    }
    // Cost per stream byte at 1,000 frames against 100: the encoder's own, and the pack's.
    const auto perByte = [&](const char* name, std::size_t count) {
      return Median(name, count) / static_cast<double>(SampleOf(count).stream.size());
    };
    if (Median("WholePack", 100) > 0 && Median("WholePack", 1000) > 0) {
      std::printf("cost per stream byte, 1,000 frames / 100: WholePack %.3f, LzmaEncode %.3f\n",
                  perByte("WholePack", 1000) / perByte("WholePack", 100),
                  perByte("LzmaEncode", 1000) / perByte("LzmaEncode", 100));
    }
  }

  [[nodiscard]] bool Failed() const { return failed_; }

 private:
  double Median(const std::string& name, std::size_t count) {
    std::vector<double>& values = seconds_[name + "/" + std::to_string(count)];
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  std::map<std::string, std::vector<double>> seconds_;
  std::map<std::string, double> paired_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* repetitionsText = std::getenv("QUILLORA_PACK_BENCH_REPETITIONS");
  const int repetitions = repetitionsText != nullptr ? std::max(1, std::atoi(repetitionsText)) : 3;
  for (const std::size_t count : FrameCounts()) {
    const std::string suffix = "/" + std::to_string(count);
    for (const auto& [name, run] :
         {std::pair{"WholePack", &WholePack}, std::pair{"ReadFolder", &ReadFolder},
          std::pair{"LzmaEncode", &LzmaEncode}, std::pair{"CheckDecode", &CheckDecode}}) {
      benchmark::RegisterBenchmark((name + suffix).c_str(), run, count)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(repetitions)
          ->UseRealTime();
    }
  }
  // Pairs enough for a steady ratio at 14 frames, and within minutes at 1,000.
  const char* pairsText = std::getenv("QUILLORA_PACK_BENCH_PAIRS");
  for (const std::size_t count : FrameCounts()) {
    const int pairs = pairsText != nullptr ? std::max(1, std::atoi(pairsText))
                      : count >= 1000      ? 3
                                           : 15;
    benchmark::RegisterBenchmark(("PairedPack/" + std::to_string(count)).c_str(), PairedPack, count)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(pairs)
        ->UseRealTime();
  }
  int status = 0;
  try {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    status = reporter.Failed() ? 1 : 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillora_pack_bench: %s\n", error.what());
    status = 1;
  }
  benchmark::Shutdown();
  RemoveSamples();
  return status;
}
