// quillora_bench: the decode end to end beside the floor it stands on, in one run, and
// each goal printed at the end as a ratio of two figures of that same run (medians when
// the run has repetitions). The benchmarks themselves are in floor_benchmarks.cpp and
// velmara_benchmarks.cpp.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_inputs.h"
#include "bench/velmara_benchmarks.h"

namespace {

namespace bench = quillora::bench;

// Prints the usual console output and also collects the figures by benchmark name. Finalize
// computes the goals from them once the runs are over, so the names given there must match the
// registered benchmarks exactly; a name without figures leaves its line out.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      // A failed run has no usable timing; it is kept out of the medians and only makes the exit
      // code 1.
      if (run.error_occurred) {
        failed_ = true;
        continue;
      }
      // Single runs, or the medians when only aggregates are reported.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Drops the mean, deviation and other aggregates. Where repetitions and their median are
      // both reported, both are stored, which does not move the result: 10, 11, 15 and the median
      // 11 still give 11.
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      // Runs registered with thread counts go by their rate instead. The name built above leaves
      // the thread count out, so without this continue their times would mix with those of the
      // single-thread run of the same name.
      if (!run.run_name.threads.empty()) {
        const auto rate = run.counters.find("items_per_second");
        if (rate != run.counters.end()) perSecond_[run.threads].push_back(rate->second.value);
        continue;
      }
      // The adjusted time is per iteration in the run's own unit. Dividing by the unit's
      // multiplier gives seconds, then 1e6 makes microseconds: 2.5 ms is 2.5 / 1000 * 1e6 = 2500.
      microseconds_[name].push_back(run.GetAdjustedRealTime() /
                                    benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6);
      // Keys join benchmark and counter with a dot, as in "PairedRatios.default_ratio", the form
      // that Finalize passes to Counter.
      for (const auto& [counter, value] : run.counters) {
        counters_[name + "." + counter].push_back(value.value);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nGoals, as ratios within this run:\n");
    Ratio("default GetImages / (LzmaDecode + InflateFloor14)", "GetImages",
          {"LzmaDecode", "InflateFloor14"}, 1.05);
    Ratio("overlapped DecodeOverlapped / LzmaDecode", "DecodeOverlapped", {"LzmaDecode"}, 1.05);
    Counter("paired: default GetImages / (LZMA + libdeflate floor)", "PairedRatios.default_ratio",
            1.05);
    Counter("paired: overlapped decode / LZMA", "PairedRatios.overlapped_ratio", 1.05);
    Ratio("libdeflate floor InflateFloor14 / PngDecode14 (stb_image)", "InflateFloor14",
          {"PngDecode14"}, 0);
    Ratio("first frame FirstFrame / GetImages", "FirstFrame", {"GetImages"}, 0.15);
    Ratio("first frame, one helper: FirstFrameOverlapped / DecodeOverlapped",
          "FirstFrameOverlapped", {"DecodeOverlapped"}, 0.15);
    Ratio("1,000 frames: NoisyFirstFrame / NoisyDecode", "NoisyFirstFrame/1000",
          {"NoisyDecode/1000"}, 0.02);
    // Scales by frame count, so that 1.0 means the same cost per frame. If NoisyDecode took 70000
    // us and GetImages 1000 us, the ratio would be 70 * 0.014 = 0.98.
    Ratio("1,000 frames against 14: NoisyDecode / GetImages (x 14 / 1,000)", "NoisyDecode/1000",
          {"GetImages"}, 0, 14.0 / 1000.0);
    Ratio("cold ColdGetImages / warm GetImages", "ColdGetImages", {"GetImages"}, 0);
    HelperGrain();
    Counter("resident memory per live set / (pixels + PNG bytes)", "Memory100Sets.per_set_ratio",
            1.02);
    Counter("resident memory left after freeing 100 sets, MB", "Memory100Sets.after_free_MB", 10);
    // The one-thread rate is the base of each line below; when it was not measured, Median gives 0
    // and the loop skips them all instead of dividing by zero.
    const double one = Median(perSecond_, 1);
    for (const auto& [threads, rates] : perSecond_) {
      if (threads == 1 || one <= 0) continue;
      // Linear means n threads make n times the calls: 3.6 times the rate on 4 threads prints as
      // 0.900.
      std::printf("  threads %2d: %.2f x one thread's calls per second = %.3f of linear\n", threads,
                  Median(perSecond_, threads) / one, Median(perSecond_, threads) / one / threads);
    }
  }

  [[nodiscard]] bool Failed() const { return failed_; }

 private:
  template <class Key>
  static double Median(const std::map<Key, std::vector<double>>& values, const Key& key) {
    // Returns 0 for a missing or empty entry, which callers take as not measured.
    const auto found = values.find(key);
    if (found == values.end() || found->second.empty()) return 0;
    // Sorts a copy, so the collected figures stay in the order they were reported.
    std::vector<double> sorted = found->second;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    // An even count averages the two middle values: 1, 2, 3, 4 gives 2.5.
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }

  // top / (sum of bottoms) * scale, with the goal it should meet (0: none, just a figure).
  void Ratio(const char* what, const std::string& top, const std::vector<std::string>& bottoms,
             double goal, double scale = 1) const {
    const double numerator = Median(microseconds_, top);
    double denominator = 0;
    for (const std::string& bottom : bottoms) {
      const double value = Median(microseconds_, bottom);
      // One missing part drops the whole line, since a sum without it would make the ratio look
      // worse than it is.
      if (value <= 0) return;
      denominator += value;
    }
    if (numerator <= 0 || denominator <= 0) return;
    const double ratio = numerator / denominator * scale;
    // Prints the denominator divided by scale, so that the two times shown still divide to the
    // printed ratio.
    std::printf("  %-66s %9.0f / %9.0f us = %.3f", what, numerator, denominator / scale, ratio);
    if (goal > 0) std::printf("  (goal <= %.2f: %s)", goal, ratio <= goal ? "met" : "NOT met");
    std::printf("\n");
  }

  // The pixel bytes whose decode costs what a helper's start and join costs (the default
  // helper grain is chosen from it).
  void HelperGrain() const {
    // The explicit std::string is needed: Median deduces Key from both arguments, and a bare
    // literal would not match the map's key type.
    const double startJoin = Median(microseconds_, std::string("HelperStartJoin"));
    const double decode = Median(microseconds_, std::string("FrameDecodeInto14"));
    const double pixelBytes = static_cast<double>(bench::GetInputs().pixelBytes);
    if (startJoin <= 0 || decode <= 0 || pixelBytes <= 0) return;
    // Takes the share of the decode time that a start and join costs and applies it to the pixel
    // bytes. For instance, 20 us against a 1000 us decode of 5000000 bytes gives 100 KB.
    std::printf("  %-66s %9.1f us = %.0f KB of pixels\n",
                "helper start and join HelperStartJoin, in FrameDecodeInto14's pixels", startJoin,
                startJoin / decode * pixelBytes / 1000);
  }

  void Counter(const char* what, const std::string& name, double goal) const {
    // Looks the name up itself because Median returns 0 both for a missing counter and for a
    // measured 0, and a measured 0 should still be printed.
    const auto found = counters_.find(name);
    if (found == counters_.end()) return;
    const double value = Median(counters_, name);
    std::printf("  %-66s %.3f  (goal <= %.2f: %s)\n", what, value, goal,
                value <= goal ? "met" : "NOT met");
  }

  // Median times by "name" or "name/args", such as "NoisyDecode/1000"; each list gains one value
  // per accepted run.
  std::map<std::string, std::vector<double>> microseconds_;
  std::map<std::string, std::vector<double>> counters_;
  std::map<int, std::vector<double>> perSecond_;  // GetImages calls per second by threads
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Comes before any loading, so a process started with this flag has neither read the inputs nor
  // opened the plug-in when ColdCall begins.
  if (argc == 2 && std::strcmp(argv[1], bench::kColdCallFlag) == 0) return bench::ColdCall();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv; whatever is left is a mistake and ends
  // the run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    // Loads the inputs, and the plug-in below, before any benchmark runs. This keeps the loading
    // out of the timings and turns a missing file into one message and exit code 1.
    const bench::Inputs& inputs = bench::GetInputs();
    benchmark::AddCustomContext("plugin", QUILLORA_BENCH_PLUGIN);
    benchmark::AddCustomContext("payload bytes", std::to_string(inputs.payload.size()));
    benchmark::AddCustomContext("stream bytes", std::to_string(inputs.stream.size()));
    benchmark::AddCustomContext("png bytes", std::to_string(inputs.PngBytes()));
    benchmark::AddCustomContext("pixel bytes", std::to_string(inputs.pixelBytes));
    (void)bench::GetImagesExport();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillora_bench: %s\n", error.what());
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Only a benchmark that reported an error fails the process; a goal that is not met is printed
  // and leaves the exit code at 0.
  return reporter.Failed() ? 1 : 0;
}
