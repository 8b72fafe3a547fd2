// Whole decodes, each iteration from the payload bytes to a handle that is then freed:
// GetImages            the plug-in's export (the default path: the caller's thread only).
// VelmaraGetImageSet   Velmara_GetImageSet on the payload: GetImages without the plug-in.
// DecodeOverlapped     Velmara_DecodeImageSet with helperThreads 1: frames decoded on a helper
//                      while the container is still being decoded.
// FirstFrame           the time from the call to the callback of the first bitmap, default
//                      path (FirstFrameOverlapped: with one helper).
// GetImages/threads:N  calls from N threads at once; their items per second against N times
//                      those of one thread are the scaling.
// ColdGetImages        one GetImages in a fresh process (each iteration spawns one), so page
//                      faults and cold caches are in it.
// Memory100Sets        resident memory with 100 live sets and after freeing them.
// NoisyDecode/1000, NoisyFirstFrame/1000   the same for 1,000 frames made at run time.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"
#include "bench/noisy_payload.h"
#include "bench/velmara_benchmarks.h"
#include "resources/lzma_alone.h"
#include "velmara/velmara.h"

extern char** environ;

namespace quillora::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The 1,000 generated frames hold about 390 MB, over the default budget.
constexpr std::uint64_t kNoisyBudget = std::uint64_t{1} << 30;

// Each iteration makes a new image set through a C call that fills a handle, and frees it.
template <typename MakeHandle>
void MakeAndFreeHandles(benchmark::State& state, std::size_t bytes, MakeHandle makeHandle) {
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
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void GetImages(benchmark::State& state) {
  const QuilloraGetImagesFn getImages = GetImagesExport();
  MakeAndFreeHandles(state, GetInputs().payload.size(),
                     [getImages](intptr_t* handle) { return getImages(handle) == 1; });
}

void Decode(benchmark::State& state, const std::vector<std::byte>& payload,
            const VelmaraLimits& limits) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(payload.data());
  MakeAndFreeHandles(state, payload.size(), [&](intptr_t* handle) {
    return Velmara_DecodeImageSet(kStreamName, data, payload.size(), &limits, nullptr, nullptr,
                                  handle) == VELMARA_OK;
  });
}

void VelmaraGetImageSet(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  const auto* data = reinterpret_cast<const std::uint8_t*>(inputs.payload.data());
  MakeAndFreeHandles(state, inputs.payload.size(), [&](intptr_t* handle) {
    return Velmara_GetImageSet(kStreamName, data, inputs.payload.size(), handle) == VELMARA_OK;
  });
}

void DecodeOverlapped(benchmark::State& state) { Decode(state, GetInputs().payload, Limits(1)); }

struct FirstSeen {
  Clock::time_point at;
  bool seen = false;
};

int32_t VELMARA_CALL NoteFirst(void* context, const VelmaraBitmap* /*bitmap*/, size_t /*index*/) {
  auto* first = static_cast<FirstSeen*>(context);
  if (!first->seen) {
    first->at = Clock::now();
    first->seen = true;
  }
  return 1;
}

// Manual time: from the call to the first bitmap's callback.
void FirstFrame(benchmark::State& state, const std::vector<std::byte>& payload,
                const VelmaraLimits& limits) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(payload.data());
  for (auto _ : state) {
    FirstSeen first;
    intptr_t handle = 0;
    const Clock::time_point start = Clock::now();
    if (Velmara_DecodeImageSet(kStreamName, data, payload.size(), &limits, NoteFirst, &first,
                               &handle) != VELMARA_OK ||
        !first.seen) {
      state.SkipWithError(Velmara_LastError());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(first.at - start).count());
    Velmara_HandleFree(handle);
  }
}

void FirstFrameDefault(benchmark::State& state) {
  FirstFrame(state, GetInputs().payload, Limits(0));
}
void FirstFrameOverlapped(benchmark::State& state) {
  FirstFrame(state, GetInputs().payload, Limits(1));
}

void NoisyDecode(benchmark::State& state) {
  const std::vector<std::byte>& payload = NoisyPayload(static_cast<std::size_t>(state.range(0)));
  Decode(state, payload, Limits(0, kNoisyBudget));
  // The record stream, which must stay within the default stream limit.
  state.counters["stream_bytes"] =
      static_cast<double>(resources::ParseLzmaAloneHeader(payload).uncompressedSize);
}
void NoisyFirstFrame(benchmark::State& state) {
  FirstFrame(state, NoisyPayload(static_cast<std::size_t>(state.range(0))),
             Limits(0, kNoisyBudget));
}

// Manual time: what the child process measured around its one call.
void ColdGetImages(benchmark::State& state) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (auto _ : state) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::string flag = kColdCallFlag;
    char* argv[] = {self.data(), flag.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    char buffer[64];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
      output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || output.empty()) {
      state.SkipWithError("the cold-call child failed");
      break;
    }
    state.SetIterationTime(std::stod(output) * 1e-6);
  }
}

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// One round: 100 sets made and held, then freed. Counters: resident bytes per live set
// against the pixels and PNG files it holds, and what stays resident after freeing.
void Memory100Sets(benchmark::State& state) {
  constexpr std::size_t kSets = 100;
  const QuilloraGetImagesFn getImages = GetImagesExport();
  const Inputs& inputs = GetInputs();
  for (auto _ : state) {
    const double before = static_cast<double>(ResidentBytes());
    std::vector<intptr_t> handles(kSets);
    for (intptr_t& handle : handles) {
      if (getImages(&handle) != 1) {
        state.SkipWithError(Velmara_LastError());
        return;
      }
    }
    const double live = static_cast<double>(ResidentBytes());
    for (const intptr_t handle : handles) Velmara_HandleFree(handle);
    const double after = static_cast<double>(ResidentBytes());
    state.counters["per_set_ratio"] =
        (live - before) / kSets / static_cast<double>(inputs.pixelBytes + inputs.PngBytes());
    state.counters["after_free_MB"] = (after - before) / 1e6;
    state.counters["live_MB"] = (live - before) / 1e6;
  }
}

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(GetImages)->Unit(benchmark::kMicrosecond);
BENCHMARK(VelmaraGetImageSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeOverlapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(FirstFrameDefault)->Name("FirstFrame")->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(FirstFrameOverlapped)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(ColdGetImages)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20);
BENCHMARK(Memory100Sets)->Iterations(1);
BENCHMARK(NoisyDecode)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(NoisyFirstFrame)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
// Calls from several threads at once share nothing but the read-only resource bytes.
BENCHMARK(GetImages)->Unit(benchmark::kMicrosecond)->DenseThreadRange(1, kCores)->UseRealTime();

}  // namespace

VelmaraLimits Limits(std::uint32_t helperThreads, std::uint64_t memoryBudget) {
  VelmaraLimits limits{};
  limits.size = sizeof limits;
  if (Velmara_DefaultLimits(&limits) != VELMARA_OK) throw std::runtime_error(Velmara_LastError());
  limits.helperThreads = helperThreads;
  if (memoryBudget != 0) limits.memoryBudget = memoryBudget;
  return limits;
}

int ColdCall() {
  const QuilloraGetImagesFn getImages = GetImagesExport();
  intptr_t handle = 0;
  const Clock::time_point start = Clock::now();
  if (getImages(&handle) != 1) return 1;
  const Clock::time_point end = Clock::now();
  std::printf("%.1f\n", std::chrono::duration<double, std::micro>(end - start).count());
  return 0;
}

}  // namespace quillora::bench
