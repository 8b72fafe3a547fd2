// PairedRatios: the two decode goals measured as pairs. Each iteration runs GetImages,
// the overlapped decode, the LZMA floor and the libdeflate floor once each, one right
// after the other, in an order that turns with every iteration, and the counters are the
// ratios of their summed times. Whatever slows the machine down for a while (other
// processes, a neighbour on the same host) then slows both sides of a ratio alike, which
// separate benchmarks, seconds apart, cannot promise.

#include <array>
#include <chrono>
#include <functional>

#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"
#include "bench/floor_work.h"
#include "bench/velmara_benchmarks.h"
#include "velmara/velmara.h"

namespace quillora::bench {
namespace {

using Clock = std::chrono::steady_clock;

void PairedRatios(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  const QuilloraGetImagesFn getImages = GetImagesExport();
  InflateFloor inflate(inputs);
  const VelmaraLimits overlapped = Limits(1);
  const auto* data = reinterpret_cast<const std::uint8_t*>(inputs.payload.data());

  enum { kDefault, kOverlapped, kLzma, kInflate, kCount };
  const std::array<std::function<bool()>, kCount> rounds = {
      [&] {
        intptr_t handle = 0;
        return getImages(&handle) == 1 && Velmara_HandleFree(handle) == VELMARA_OK;
      },
      [&] {
        intptr_t handle = 0;
        return Velmara_DecodeImageSet(kStreamName, data, inputs.payload.size(), &overlapped,
                                      nullptr, nullptr, &handle) == VELMARA_OK &&
               Velmara_HandleFree(handle) == VELMARA_OK;
      },
      [&] {
        LzmaFloorRound(inputs);
        return true;
      },
      [&] { return inflate.Round(); },
  };
  std::array<double, kCount> seconds{};
  std::size_t turn = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < kCount; ++k) {
      const std::size_t which = (turn + k) % kCount;
      const Clock::time_point start = Clock::now();
      if (!rounds[which]()) {
        state.SkipWithError(Velmara_LastError());
        return;
      }
      seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
    }
    ++turn;
  }
  state.counters["default_ratio"] = seconds[kDefault] / (seconds[kLzma] + seconds[kInflate]);
  state.counters["overlapped_ratio"] = seconds[kOverlapped] / seconds[kLzma];
}

BENCHMARK(PairedRatios)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora::bench
