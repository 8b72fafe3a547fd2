// The module identity reader on arbitrary bytes: ELF notes and PE version blocks. A
// finding is anything but a ModuleIdentityError, or an identity that breaks the limits
// it was read with: more strings than allowed, a string over the size cap, an empty or
// repeated key, or a PE identity without a source.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "fuzz/finding.h"
#include "plugin_format/module_identity.h"

namespace {

using quillora::fuzz::Finding;
namespace plugin_format = quillora::plugin_format;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  plugin_format::IdentityLimits limits;
  limits.maxStrings = 64;
  limits.maxStringBytes = 512;
  std::optional<plugin_format::ModuleIdentity> identity;
  try {
    identity = plugin_format::ReadModuleIdentity(std::as_bytes(std::span(data, size)), limits);
  } catch (const plugin_format::ModuleIdentityError&) {
    return 0;
  }
  if (!identity.has_value()) return 0;
  if (identity->strings.size() > limits.maxStrings) Finding("more strings than the limit");
  std::set<std::string> keys;
  for (const auto& [key, value] : identity->strings) {
    if (key.empty()) Finding("an empty key");
    if (key.size() > limits.maxStringBytes || value.size() > limits.maxStringBytes) {
      Finding("a string over the size limit");
    }
    if (!keys.insert(key).second) Finding("a repeated key");
  }
  if (identity->source.empty()) Finding("an identity without a source");
  return 0;
}
