#pragma once
// The rules that every animation plug-in file meets, checked from its bytes (nothing of it
// runs): one row per rule, each with its result and where in the file it holds or breaks.
// Nothing of one animation's artwork is a rule: frame counts, pictures and delays are the
// author's, their stored forms and their agreement with each other are not.
//
// This checker reads the payload with the project's own container decoder, record reader
// and binder (quillora_resources, quillora_imageset), linked in: Velmara's C ABI hands out
// the decoded image set, not the records and bytes that the rules are about.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_format/plugin_file.h"

namespace quillora::host::verify {

enum class Status {
  kPass,
  kFail,
  kSkip,           // not checked: a rule it builds on failed
  kNotApplicable,  // does not apply to this kind of file (a checksum in an ELF file)
};

struct RuleResult {
  std::string id;     // stable key: "exports", "resource_area", ...
  std::string title;  // for people
  Status status = Status::kPass;
  std::string where;   // the place in the file: "export directory", "config line 12", ...
  std::string detail;  // what holds, or what is wrong
};

struct VerifyOptions {
  // Trust anchors for the signature's chain and its timestamp's; empty: the system's.
  std::filesystem::path caFile;
  std::filesystem::path tsaCaFile;
};

// Every rule, in a fixed order, for a file that could be read (plugin_format::ReadPluginFile).
[[nodiscard]] std::vector<RuleResult> VerifyPlugin(const plugin_format::PluginFile& file,
                                                   const VerifyOptions& options = {});

// "pass", "fail", "skip", "n/a".
[[nodiscard]] std::string_view StatusName(Status status) noexcept;

}  // namespace quillora::host::verify
