// `quillora verify PLUGIN [--json] [--ca-file F] [--tsa-ca-file F]`: every rule that a
// plug-in file meets, one row each, read from the file's bytes without running it. Exits
// with 0 when every rule holds, 1 when one fails, 2 when the file cannot be read.

#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "host/commands.h"
#include "host/plugin_input.h"
#include "plugin_format/plugin_file.h"
#include "host/terminal.h"
#include "host/terminal_text.h"
#include "host/verify/plugin_rules.h"

namespace quillora::host {

namespace {

// The parser fills these in after AddVerifyCommand has returned. An option that is not given
// leaves its string empty, and that reaches VerifyPlugin as an empty path.
struct VerifyCommandOptions {
  std::string plugin;
  bool json = false;
  std::string caFile;
  std::string tsaCaFile;
};

// Only kFail counts. Rows that were skipped or do not apply leave the result at "pass" and the
// exit status at 0.
bool AnyFailed(const std::vector<verify::RuleResult>& rows) {
  for (const verify::RuleResult& row : rows) {
    if (row.status == verify::Status::kFail) return true;
  }
  return false;
}

std::string FormatJson(const std::string& plugin, const std::vector<verify::RuleResult>& rows) {
  using Json = nlohmann::ordered_json;
  Json rules = Json::array();
  for (const verify::RuleResult& row : rows) {
    // The JSON library turns a list of pairs that each begin with a string into an object, so each
    // row becomes one object in the array.
    rules.push_back({{"id", row.id},
                     {"title", row.title},
                     {"status", verify::StatusName(row.status)},
                     {"where", row.where},
                     {"detail", row.detail}});
  }
  const Json document = {
      {"plugin", plugin}, {"result", AnyFailed(rows) ? "fail" : "pass"}, {"rules", rules}};
  // Paths and details may hold bytes that are not valid UTF-8. By default dump throws on them; the
  // replace handler writes U+FFFD in their place, so the caller still gets a JSON document.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Keeps the plugin, result and rules members of FormatJson, with rules empty, so a program that
// reads the output can go through rules in both cases.
std::string FormatUnreadableJson(const std::string& plugin, const std::string& why) {
  using Json = nlohmann::ordered_json;
  const Json document = {
      {"plugin", plugin}, {"result", "unreadable"}, {"error", why}, {"rules", Json::array()}};
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string FormatText(const std::string& plugin, const std::vector<verify::RuleResult>& rows,
                       bool colour) {
  std::ostringstream out;
  out << "plug-in  " << TerminalSafe(plugin) << "\n\n";
  // A first pass finds the longest id so that the details start in one column: beside
  // "resource_area" (13 characters), "exports" (7) is followed by 6 more spaces.
  std::size_t idWidth = 0;
  for (const verify::RuleResult& row : rows) idWidth = std::max(idWidth, row.id.size());
  std::size_t failed = 0;
  for (const verify::RuleResult& row : rows) {
    const std::string status(verify::StatusName(row.status));
    const char* paint = row.status == verify::Status::kPass   ? kGreen
                        : row.status == verify::Status::kFail ? kRed
                                                              : kDim;
    // The padding is worked out from the bare status, because colour codes would upset the count:
    // "n/a" gets one space, "pass" none. A status name must not exceed 4 characters, or the
    // unsigned subtraction wraps round to a huge length.
    out << Painted(status + std::string(4 - status.size(), ' '), paint, colour) << "  " << row.id
        << std::string(idWidth - row.id.size(), ' ') << "  " << TerminalSafe(row.detail);
    if (!row.where.empty()) out << "  [" << TerminalSafe(row.where) << "]";
    out << "\n";
    if (row.status == verify::Status::kFail) ++failed;
  }
  // The total counts all rows, including those skipped or not applicable, and the verb follows the
  // number that failed: "1 of 12 rules fails", "2 of 12 rules fail".
  out << "\n"
      << (failed == 0 ? Painted("every rule holds", kGreen, colour)
                      : Painted(std::to_string(failed) + " of " + std::to_string(rows.size()) +
                                    (failed == 1 ? " rules fails" : " rules fail"),
                                kRed, colour))
      << "\n";
  return out.str();
}

}  // namespace

void AddVerifyCommand(CLI::App& app, std::ostream& out) {
  // Shared ownership keeps the options alive for the callback, which runs during parsing, when
  // this function has long returned. The stream is captured by reference, so out must outlive the
  // app's parsing.
  auto options = std::make_shared<VerifyCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "verify", "Check every rule of a plug-in file, one row each, without running it");
  command->footer(
      "Exit status: 0 every rule holds, 1 a rule fails, 2 the file cannot be read (with --json,\n"
      "still one JSON object: \"result\": \"unreadable\" and the \"error\").\n"
      "Example:\n  quillora verify Brindleway_16.dll --json");
  command->add_option("plugin", options->plugin, "The plug-in file (.so or .dll)")->required();
  command->add_flag("--json", options->json, "Write one JSON object (stable keys) instead");
  command->add_option("--ca-file", options->caFile,
                      "Trusted certificates (PEM) for the signature's chain");
  command->add_option("--tsa-ca-file", options->tsaCaFile,
                      "Trusted certificates (PEM) for the timestamp's chain");
  command->callback([options, &out] {
    plugin_format::PluginFile file;
    try {
      file = ReadPluginInput(options->plugin);
    } catch (const UnreadableInput& error) {
      // With --json the answer is still one JSON object on stdout, saying why.
      if (options->json) {
        out << FormatUnreadableJson(options->plugin, error.what());
        out.flush();
      }
      throw;
    }
    std::vector<verify::RuleResult> rows;
    try {
      rows = verify::VerifyPlugin(file, {options->caFile, options->tsaCaFile});
    } catch (const std::exception& error) {
      if (options->json) {
        out << FormatUnreadableJson(options->plugin, error.what());
        out.flush();
      }
      // Rules that could not be worked through give no verdict, so an exception here ends in the
      // unreadable status and not in that of a failed rule.
      throw CommandExit(kExitUnreadable, error.what());
    }
    out << (options->json ? FormatJson(options->plugin, rows)
                          : FormatText(options->plugin, rows, IsColourTerminal(out)));
    out.flush();
    // Comes last because throwing leaves the callback: the report must be written and flushed by
    // then. The message is empty since the rows already say what failed.
    if (AnyFailed(rows)) throw CommandExit(kExitFailure, "");
  });
}

}  // namespace quillora::host
