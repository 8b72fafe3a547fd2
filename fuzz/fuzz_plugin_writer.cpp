// The template rewriter (WritePlugin: a new resource area and identity written into a
// template plug-in's bytes) on arbitrary templates, with a small area of both resources.
// A finding is anything but a plugin_format::PluginFileError or IdentityError, or a
// written plug-in that the reader refuses, whose area does not read back byte for byte
// or that is of another kind than its template.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "fuzz/finding.h"
#include "fuzz/tiny_image_sets.h"
#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"
#include "plugin_format/plugin_writer.h"
#include "resources/resource_area.h"

namespace {

using quillora::fuzz::Finding;
namespace writer = quillora::plugin_format;

const std::vector<std::byte>& Area() {
  static const std::vector<std::byte> area = [] {
    const std::vector<std::byte> payload = quillora::fuzz::TinyPayload(1);
    const std::string name = "Fuzz_1";
    const std::span<const std::byte> contents[] = {payload, std::as_bytes(std::span(name))};
    return quillora::resources::WriteResourceArea(contents);
  }();
  return area;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* begin = reinterpret_cast<const std::byte*>(data);
  static const writer::PluginIdentity identity =
      writer::MakePluginIdentity("Fuzz_1", "1.2.3.4", writer::DefaultMakerTexts());
  std::vector<std::byte> written;
  writer::PluginKind kind{};
  try {
    const writer::PluginFile templateFile =
        writer::ReadPluginBytes(std::vector<std::byte>(begin, begin + size), "fuzz template");
    kind = templateFile.format;
    written = writer::WritePlugin(templateFile, Area(), identity);
  } catch (const writer::PluginFileError&) {
    return 0;
  } catch (const writer::IdentityError&) {
    return 0;
  }
  try {
    const writer::PluginFile plugin = writer::ReadPluginBytes(std::move(written), "fuzz plug-in");
    if (plugin.format != kind) Finding("the plug-in is of another kind than its template");
    const std::span<const std::byte> area = plugin.Area();
    if (!std::equal(area.begin(), area.end(), Area().begin(), Area().end())) {
      Finding("the written area does not read back");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Finding("a written plug-in does not read back");
  }
  return 0;
}
