// What a helper thread costs the decode that starts it, against what it can take over:
// HelperStartJoin   a thread with nothing to do, started and joined, as the streaming
//                   decode starts and joins a helper (imageset/streaming_image_set.cpp).
// FrameDecodeInto14 the 14 frames as a decode does them, InspectFramePng and
//                   DecodeFramePngInto, into memory kept from one iteration to the next
//                   (the pixel block keeps its regions too).
// Their ratio, printed at the end, is the pixel bytes whose decode costs what a helper's
// start costs: what imageset::kDefaultHelperGrain is chosen from.

#include <cstddef>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"
#include "png/frame_png.h"

namespace quillora::bench {
namespace {

void HelperStartJoin(benchmark::State& state) {
  for (auto _ : state) {
    std::thread helper([] {});
    helper.join();
  }
}

void FrameDecodeInto14(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  std::vector<std::vector<std::byte>> pixels;
  for (const auto& png : inputs.pngs) {
    pixels.emplace_back(png::FramePngRoom(png::InspectFramePng(png)));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < inputs.pngs.size(); ++i) {
      const png::FramePngLayout layout = png::InspectFramePng(inputs.pngs[i]);
      png::DecodeFramePngInto(inputs.pngs[i], layout, pixels[i].data());
      benchmark::DoNotOptimize(pixels[i].data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputs.pixelBytes));
}

BENCHMARK(HelperStartJoin)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameDecodeInto14)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillora::bench
