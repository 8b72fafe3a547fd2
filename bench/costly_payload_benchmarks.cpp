// Costly/<name>: one whole decode, default limits, caller's thread only, of each payload
// of costly_payloads.h: the CPU time that the most expensive valid payloads of each kind
// cost. Counters: the container's bytes, the bitmaps of the decoded set, and decoded 1
// (a handle) or 0 (refused, the reason as the label).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/costly_payloads.h"
#include "velmara/velmara.h"

namespace quillora::bench {
namespace {

void Costly(benchmark::State& state, const std::string& name) {
  const CostlyPayload& payload = GetCostlyPayload(name);
  const auto* data = reinterpret_cast<const std::uint8_t*>(payload.container.data());
  bool decoded = false;
  std::size_t bitmaps = 0;
  for (auto _ : state) {
    intptr_t handle = 0;
    decoded = Velmara_DecodeImageSet("costly", data, payload.container.size(), nullptr, nullptr,
                                     nullptr, &handle) == VELMARA_OK;
    if (decoded) {
      state.PauseTiming();
      size_t entry = 0;
      int32_t found = 0;
      if (Velmara_ImageSetFindEntry(handle, VELMARA_KEY_BITMAPS, 7, &found, &entry) == VELMARA_OK &&
          found == 1) {
        (void)Velmara_ImageSetBitmapCount(handle, entry, &bitmaps);
      }
      (void)Velmara_HandleFree(handle);
      state.ResumeTiming();
    }
  }
  state.counters["bitmaps"] = static_cast<double>(bitmaps);
  state.counters["container_bytes"] = static_cast<double>(payload.container.size());
  state.counters["decoded"] = decoded ? 1 : 0;
  if (!decoded) state.SetLabel(Velmara_LastError());
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const char* name : kCostlyPayloadNames) {
    benchmark::RegisterBenchmark((std::string("Costly/") + name).c_str(), Costly, std::string(name))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
}  // namespace quillora::bench
