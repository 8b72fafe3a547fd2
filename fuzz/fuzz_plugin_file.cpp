// The plug-in file reader (plugin_format::ReadPluginBytes: ELF or PE headers, section, segment,
// symbol and export tables, the resource tree, the resource area, the identity) on arbitrary bytes,
// then both resources looked up in the area it found and the name read. A finding is anything but a
// plugin_format::PluginFileError, or a result that points outside the file (an area or resource
// view, a PE checksum field) or breaks the limits it was read with.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/finding.h"
#include "host/plugin_contents.h"
#include "plugin_format/plugin_file.h"
#include "plugin_format/format_names.h"

namespace {

using quillora::fuzz::Finding;
namespace host = quillora::host;
namespace format = quillora::plugin_format;

const format::PluginFileLimits kLimits{
    .maxFileBytes = 1u << 20, .maxSymbols = 4096, .maxExports = 256, .maxResourceEntries = 256};

bool Inside(std::span<const std::byte> view, const std::vector<std::byte>& bytes) {
  return view.empty() ||
         (view.data() >= bytes.data() && view.data() + view.size() <= bytes.data() + bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* begin = reinterpret_cast<const std::byte*>(data);
  format::PluginFile file;
  try {
    file = format::ReadPluginBytes(std::vector<std::byte>(begin, begin + size), "fuzz", kLimits);
  } catch (const format::PluginFileError&) {
    return 0;
  }
  if (file.exports.size() > kLimits.maxExports + kLimits.maxSymbols)
    Finding("more exports than the limits");
  if (file.pe && file.pe->resources.size() > kLimits.maxResourceEntries * 3) {
    Finding("more resources than the limit");
  }
  if (file.pe && file.pe->checksumAt + 4 > size) Finding("a checksum field past the end");
  if (!file.areaError.empty()) {
    if (file.areaSize != 0) Finding("an area size without an area");
    return 0;
  }
  if (file.areaOffset > file.bytes.size() || file.areaSize > file.bytes.size() - file.areaOffset) {
    Finding("a resource area past the end of the file");
  }
  try {
    if (!Inside(file.Area(), file.bytes)) Finding("a resource area view outside the file");
    for (const auto name : quillora::plugin_format::kResourceNames) {
      const auto resource = host::FindAreaResource(file, std::string(name));
      if (resource && !Inside(*resource, file.bytes)) Finding("a resource view outside the file");
    }
    (void)host::ReadPluginName(file);
  } catch (const format::PluginFileError&) {
  }
  return 0;
}
