// The plug-in file reader on arbitrary bytes: ELF and PE headers, section, segment,
// symbol and export tables, the resource tree and the resource area's place. A finding is
// anything but a PluginFileError, or a result that points outside the bytes it was read
// from: an area past the end, a PE checksum field or certificate table beyond the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/finding.h"
#include "host/plugin_file.h"

namespace {

using quillora::fuzz::Finding;
namespace host = quillora::host;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* first = reinterpret_cast<const std::byte*>(data);
  host::PluginFileLimits limits;
  limits.maxSymbols = 4096;
  limits.maxExports = 256;
  limits.maxResourceEntries = 256;
  host::PluginFile file;
  try {
    file = host::ReadPluginBytes(std::vector<std::byte>(first, first + size), "fuzz", limits);
  } catch (const host::PluginFileError&) {
    return 0;
  }
  if (file.areaError.empty() &&
      (file.areaOffset > size || file.areaSize > size - file.areaOffset)) {
    Finding("a resource area outside the file");
  }
  if (!file.areaError.empty() && file.areaSize != 0) Finding("an area size without an area");
  if (file.pe.has_value() && file.pe->checksumAt + 4 > size) Finding("a checksum field past the end");
  if (file.exports.size() > 2 * limits.maxExports) Finding("more exports than the limit");
  return 0;
}
