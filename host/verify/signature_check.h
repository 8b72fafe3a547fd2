#pragma once
// The Authenticode signature of a PE file, checked by osslsigncode (it reads the file; the
// file is never run). The certificate table's own form is checked here first.

#include <filesystem>
#include <string>

#include "plugin_format/plugin_file.h"

namespace quillora::host::verify {

struct SignatureResult {
  bool ok = false;
  std::string where;
  std::string detail;
};

// An unsigned file passes ("no signature"). A signed one passes when its certificate
// table is well formed, osslsigncode verifies the signature against caFile (or the
// system's trust store) and it carries a timestamp that verifies against tsaCaFile.
[[nodiscard]] SignatureResult CheckSignature(const plugin_format::PluginFile& file,
                                             const std::filesystem::path& caFile,
                                             const std::filesystem::path& tsaCaFile);

}  // namespace quillora::host::verify
