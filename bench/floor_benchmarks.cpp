// The floor that a decode stands on, measured alone in the same run:
// LzmaDecode       the LZMA-Alone decode of the payload (LzmaDec, no copy, no zero-fill).
// InflateFloor14   the 14 frames' image data inflated by libdeflate into warm buffers of
//                  their own and unfiltered (rows of filter None packed together): the least
//                  that decoding the frames can cost, without the page faults of fresh memory.
// PngDecode14      the same frames through stb_image (PngDecode14Freed: each freed at once,
//                  so the allocator hands back warm pages).
// And the steps between, to show where the rest goes:
// FramePngDecode14 the 14 frames through DecodeFramePng (checks, then the fast inflate).
// DecodeImageSet   the record stream to the ImageSet: records, binder and the 14 PNGs.

#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"
#include "bench/floor_work.h"
#include "imageset/image_set_codec.h"
#include "png/frame_png.h"
#include "png/stb_image_png.h"

namespace quillora::bench {
namespace {

// stb_image's own free: its buffers come from png/scratch_memory.h.
struct FreeMemory {
  void operator()(void* memory) const { stbi_image_free(memory); }
};

void LzmaDecode(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  for (auto _ : state) LzmaFloorRound(inputs);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputs.payload.size()));
}

void InflateFloor14(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  InflateFloor floor(inputs);
  for (auto _ : state) {
    if (!floor.Round()) {
      state.SkipWithError("libdeflate refused a frame");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputs.PngBytes()));
}

// Decodes the 14 frames with stb_image into pixel buffers that live until freeRightAway or
// the end of the iteration.
void StbFrames(benchmark::State& state, bool freeRightAway) {
  const Inputs& inputs = GetInputs();
  for (auto _ : state) {
    std::vector<std::unique_ptr<void, FreeMemory>> kept;
    kept.reserve(inputs.pngs.size());
    for (const auto& png : inputs.pngs) {
      int width = 0;
      int height = 0;
      int channels = 0;
      std::unique_ptr<void, FreeMemory> pixels(
          stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                static_cast<int>(png.size()), &width, &height, &channels, 4));
      if (!pixels) {
        state.SkipWithError(stbi_failure_reason());
        return;
      }
      benchmark::DoNotOptimize(pixels.get());
      if (!freeRightAway) kept.push_back(std::move(pixels));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputs.PngBytes()));
}

void PngDecode14(benchmark::State& state) { StbFrames(state, false); }
void PngDecode14Freed(benchmark::State& state) { StbFrames(state, true); }

void FramePngDecode14(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  for (auto _ : state) {
    std::vector<png::DecodedFrame> frames;
    frames.reserve(inputs.pngs.size());
    for (const auto& png : inputs.pngs) {
      frames.push_back(png::DecodeFramePng(png));
      benchmark::DoNotOptimize(frames.back().rgba.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputs.PngBytes()));
}

void DecodeImageSet(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  for (auto _ : state) {
    imageset::ImageSet imageSet = imageset::DecodeImageSet(inputs.stream);
    benchmark::DoNotOptimize(imageSet.Size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputs.stream.size()));
}

BENCHMARK(LzmaDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(InflateFloor14)->Unit(benchmark::kMicrosecond);
BENCHMARK(PngDecode14)->Unit(benchmark::kMicrosecond);
BENCHMARK(PngDecode14Freed)->Unit(benchmark::kMicrosecond);
BENCHMARK(FramePngDecode14)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeImageSet)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillora::bench
