// GetImages end to end, beside the floor it is built on.
//
// GetImages      the plug-in's export, loaded with dlopen from the plug-in folder as a host
//                loads it; every iteration decodes afresh and frees the handle it got.
// LzmaDecode     the LZMA-Alone decode of the payload alone (LzmaDec behind DecodeLzmaAlone).
// PngDecode14    the 14 frame PNGs decoded by stb_image alone, straight into its own buffers,
//                all kept until the iteration ends (PngDecode14Freed frees each at once).
// The steps between, to show where the rest goes:
// FramePngDecode14     the 14 frames through DecodeFramePng (stb_image plus the Bitmap it
//                      fills), all kept until the iteration ends.
// DecodeImageSet       the record stream to the ImageSet: records, binder and the 14 PNGs.
// VelmaraGetImageSet   the payload through Velmara's C ABI: container, records, PNGs, handle.
//
// At the end of the run the ratio GetImages / (LzmaDecode + PngDecode14) is printed.

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "imageset/frame_png.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "imageset/stb_image_png.h"
#include "quillora/plugin_abi.h"
#include "resources/lzma_alone.h"
#include "velmara/velmara.h"

namespace {

namespace imageset = quillora::imageset;
namespace resources = quillora::resources;

constexpr std::size_t kExpectedFrames = 14;

std::vector<std::byte> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  std::transform(chars.begin(), chars.end(), bytes.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  return bytes;
}

// What every benchmark reads, prepared once: the payload as the plug-in embeds it, the
// record stream inside it and the frames' PNG files as the stream carries them.
struct Inputs {
  std::vector<std::byte> payload;
  std::vector<std::byte> stream;
  std::vector<std::vector<std::byte>> pngs;
};

const Inputs& GetInputs() {
  static const Inputs inputs = [] {
    Inputs loaded;
    loaded.payload = ReadFile(std::string(QUILLORA_BENCH_RESOURCES) + "/DllTemplate.Images.lzma");
    loaded.stream = resources::DecodeLzmaAlone(loaded.payload);
    const imageset::ImageSet imageSet = imageset::DecodeImageSet(loaded.stream);
    const auto* bitmaps = imageSet.Find(imageset::kBitmapsKey);
    if (bitmaps == nullptr || !std::holds_alternative<imageset::BitmapDictionary>(*bitmaps)) {
      throw std::runtime_error("the payload's image set has no bitmaps entry");
    }
    for (const auto& [key, bitmap] : std::get<imageset::BitmapDictionary>(*bitmaps)) {
      loaded.pngs.emplace_back(bitmap.png.begin(), bitmap.png.end());
    }
    if (loaded.pngs.size() != kExpectedFrames) {
      throw std::runtime_error("the payload holds " + std::to_string(loaded.pngs.size()) +
                               " frames, expected " + std::to_string(kExpectedFrames));
    }
    return loaded;
  }();
  return inputs;
}

// The plug-in, loaded once for the whole run (loading is not what is measured).
struct Plugin {
  void* module = nullptr;
  QuilloraGetImagesFn getImages = nullptr;
};

const Plugin& GetPlugin() {
  static const Plugin plugin = [] {
    Plugin loaded;
    loaded.module = dlopen(QUILLORA_BENCH_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (loaded.module == nullptr) throw std::runtime_error(dlerror());
    loaded.getImages = reinterpret_cast<QuilloraGetImagesFn>(
        dlsym(loaded.module, QUILLORA_PLUGIN_GET_IMAGES));
    if (loaded.getImages == nullptr) throw std::runtime_error(dlerror());
    return loaded;
  }();
  return plugin;
}

std::size_t TotalPngBytes(const Inputs& inputs) {
  std::size_t total = 0;
  for (const auto& png : inputs.pngs) total += png.size();
  return total;
}

// Each iteration makes a new image set through a C call that fills a handle, and frees it.
template <typename MakeHandle>
void MakeAndFreeHandles(benchmark::State& state, MakeHandle makeHandle) {
  for (auto _ : state) {
    intptr_t handle = 0;
    if (!makeHandle(&handle)) {
      state.SkipWithError(Velmara_LastError());
      break;
    }
    benchmark::DoNotOptimize(handle);
    if (Velmara_HandleFree(handle) != VELMARA_OK) {
      state.SkipWithError(Velmara_LastError());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() *
                                                    GetInputs().payload.size()));
}

void GetImages(benchmark::State& state) {
  const QuilloraGetImagesFn getImages = GetPlugin().getImages;
  MakeAndFreeHandles(state, [getImages](intptr_t* handle) { return getImages(handle) == 1; });
}

void VelmaraGetImageSet(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  const auto* data = reinterpret_cast<const std::uint8_t*>(inputs.payload.data());
  MakeAndFreeHandles(state, [&inputs, data](intptr_t* handle) {
    return Velmara_GetImageSet("DllTemplate.Images.lzma", data, inputs.payload.size(), handle) ==
           VELMARA_OK;
  });
}

void LzmaDecode(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  for (auto _ : state) {
    std::vector<std::byte> stream = resources::DecodeLzmaAlone(inputs.payload);
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputs.stream.size()));
}

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using StbPixels = std::unique_ptr<stbi_uc, StbFree>;

// Decodes the 14 frames into pixel buffers that live until freeRightAway or the end of the
// iteration.
void DecodeFrames(benchmark::State& state, const Inputs& inputs, bool freeRightAway) {
  std::vector<StbPixels> frames;
  frames.reserve(inputs.pngs.size());
  for (const auto& png : inputs.pngs) {
    int width = 0;
    int height = 0;
    int channels = 0;
    StbPixels pixels(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                           static_cast<int>(png.size()), &width, &height,
                                           &channels, 4));
    if (!pixels) {
      state.SkipWithError(stbi_failure_reason());
      return;
    }
    benchmark::DoNotOptimize(pixels.get());
    if (!freeRightAway) frames.push_back(std::move(pixels));
  }
}

// The floor: the 14 frames decoded by stb_image, all kept until the end of the iteration,
// as an image set holds them all.
void PngDecode14(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  for (auto _ : state) DecodeFrames(state, inputs, false);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalPngBytes(inputs)));
}

// The same with each frame freed at once: the allocator then hands the same warm pages
// back for the next frame, which a decoder that keeps its frames cannot have.
void PngDecode14Freed(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  for (auto _ : state) DecodeFrames(state, inputs, true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalPngBytes(inputs)));
}

void FramePngDecode14(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  for (auto _ : state) {
    std::vector<imageset::Bitmap> frames;
    frames.reserve(inputs.pngs.size());
    for (const auto& png : inputs.pngs) {
      frames.push_back(imageset::DecodeFramePng(png));
      benchmark::DoNotOptimize(frames.back().rgba.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalPngBytes(inputs)));
}

void DecodeImageSet(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  for (auto _ : state) {
    imageset::ImageSet imageSet = imageset::DecodeImageSet(inputs.stream);
    benchmark::DoNotOptimize(imageSet.Size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputs.stream.size()));
}

BENCHMARK(GetImages)->Unit(benchmark::kMicrosecond);
BENCHMARK(LzmaDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(PngDecode14)->Unit(benchmark::kMicrosecond);
BENCHMARK(PngDecode14Freed)->Unit(benchmark::kMicrosecond);
BENCHMARK(FramePngDecode14)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeImageSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(VelmaraGetImageSet)->Unit(benchmark::kMicrosecond);
// Calls from several threads at once share nothing but the read-only resource bytes.
BENCHMARK(GetImages)->Unit(benchmark::kMicrosecond)->Threads(4)->Threads(15)->UseRealTime();

// The console output, followed by the ratio of GetImages to its floor. Runs with
// repetitions are summarised by the median of their iterations.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.error_occurred) {
        failed_ = true;
        continue;
      }
      if (run.run_type != Run::RT_Iteration || run.threads != 1) continue;
      microseconds_[run.run_name.function_name].push_back(
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double getImages = Median("GetImages");
    const double lzma = Median("LzmaDecode");
    const double png = Median("PngDecode14");
    if (getImages > 0 && lzma > 0 && png > 0) {
      std::printf("\nGetImages %.0f us / (LzmaDecode %.0f us + PngDecode14 %.0f us) = %.3f\n",
                  getImages, lzma, png, getImages / (lzma + png));
      const double framePng = Median("FramePngDecode14");
      if (framePng > 0) {
        std::printf("GetImages / (LzmaDecode + FramePngDecode14 %.0f us) = %.3f\n", framePng,
                    getImages / (lzma + framePng));
      }
    }
  }

  [[nodiscard]] bool Failed() const { return failed_; }

 private:
  double Median(const std::string& name) const {
    const auto found = microseconds_.find(name);
    if (found == microseconds_.end() || found->second.empty()) return 0;
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  std::map<std::string, std::vector<double>> microseconds_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    benchmark::AddCustomContext("plugin", QUILLORA_BENCH_PLUGIN);
    benchmark::AddCustomContext("payload bytes", std::to_string(GetInputs().payload.size()));
    benchmark::AddCustomContext("stream bytes", std::to_string(GetInputs().stream.size()));
    benchmark::AddCustomContext("png bytes", std::to_string(TotalPngBytes(GetInputs())));
    GetPlugin();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillora_bench: %s\n", error.what());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Failed() ? 1 : 0;
}
