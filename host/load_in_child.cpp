/*
 * Runs the loader helper as a child process and turns its captured output and the way it ended
 * into a returned report or a PluginError. RunChild supplies the output and the ending,
 * ParseReport extracts the last step and the final text, and LoadInChild decides between them.
 * Timeouts and crashes are decided before the exit status is looked at, so a report already
 * written does not count if the child then crashed or hung.
 */
#include "host/load_in_child.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "host/child_process.h"
#include "host/plugin_error.h"

namespace quillora::host {
namespace {

// A report of the largest image set the limits allow is a few megabytes.
constexpr std::size_t kOutputLimit = std::size_t{64} << 20;

struct HelperReport {
  std::string step;  // the last step started, empty when none was
  // Stays false until an "output" or "error" line is met; without it, text is empty and failed
  // means nothing.
  bool finished = false;
  bool failed = false;
  std::string text;  // the report, or the failure's message
};

// Looks at complete lines only and stops at the first "output" or "error" line, keeping what
// follows unchanged. "step loading\nstep GetName\noutput\nabc" gives step "GetName", finished true
// and text "abc"; other lines are skipped.
HelperReport ParseReport(const std::string& output) {
  HelperReport report;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    if (end == std::string::npos) break;
    const std::string_view line(output.data() + at, end - at);
    at = end + 1;
    if (line.substr(0, 5) == "step ") {
      report.step = std::string(line.substr(5));
    } else if (line == "output" || line == "error") {
      report.finished = true;
      report.failed = line == "error";
      report.text = output.substr(at);
      break;
    }
  }
  return report;
}

// "while loading", "in GetName", ...
std::string During(const std::string& step) {
  if (step.empty() || step == kLoadStepLoading) return "while loading";
  if (step == kLoadStepReading) return "while its image set was read";
  return "in " + step;
}

// Cuts to tenths without rounding: 10000 ms gives "10 s", 1250 ms gives "1.2 s".
std::string Seconds(std::chrono::milliseconds limit) {
  const auto count = limit.count();
  if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
  return std::to_string(count / 1000) + "." + std::to_string(count % 1000 / 100) + " s";
}

}  // namespace

std::string LoadInChild(const std::filesystem::path& helper, const std::filesystem::path& plugin,
                        bool json, std::chrono::milliseconds timeLimit) {
  const std::string prefix = "plug-in \"" + plugin.string() + "\": ";
  std::vector<std::string> arguments{plugin.string()};
  if (json) arguments.emplace_back("--json");
  ChildEnd end;
  try {
    end = RunChild(helper, arguments, timeLimit, kOutputLimit);
  } catch (const std::runtime_error& error) {
    throw PluginError(prefix + "cannot load it in a child process: " + error.what());
  }
  const HelperReport report = ParseReport(end.output);
  if (report.step.empty() && end.kind != ChildEnd::Kind::kTimedOut) {
    // It ended before its first step: the helper could not start (a missing DLL).
    throw PluginError(
        prefix + "the loader helper \"" + helper.string() + "\" ended before it started (" +
        (end.kind == ChildEnd::Kind::kCrashed ? CrashName(end.code)
                                              : "exit status " + std::to_string(end.code)) +
        ")");
  }
  switch (end.kind) {
    case ChildEnd::Kind::kTimedOut:
      throw PluginError(prefix + "the plug-in did not finish " +
                        (report.step.empty() || report.step == kLoadStepLoading
                             ? std::string("loading")
                         : report.step == kLoadStepReading ? std::string("its image set")
                                                           : std::string(report.step)) +
                        " within " + Seconds(timeLimit) + " (stopped)");
    case ChildEnd::Kind::kCrashed:
      throw PluginError(prefix + "the plug-in crashed " + During(report.step) + " (" +
                        CrashName(end.code) + ")");
    case ChildEnd::Kind::kExited:
      break;
  }
  // Status 0 is not enough: a plug-in that calls exit(0) itself leaves no finished report, and cut
  // output may hold only part of one.
  if (end.code == 0 && report.finished && !report.failed && !end.outputCut) return report.text;
  // The helper's message is passed on without the prefix, less its trailing newlines.
  if (end.code == 1 && report.finished && report.failed) {
    std::string message = report.text;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw PluginError(message);
  }
  if (end.outputCut) {
    throw PluginError(prefix + "the plug-in wrote more than " + std::to_string(kOutputLimit >> 20) +
                      " MiB " + During(report.step));
  }
  throw PluginError(prefix + "the plug-in ended the process " + During(report.step) +
                    " (exit status " + std::to_string(end.code) + ")");
}

}  // namespace quillora::host
