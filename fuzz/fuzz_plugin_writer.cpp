// The plug-in writer on arbitrary bytes taken as a template or a plug-in (ELF or PE). A
// finding is anything but a PluginFileError (or an IdentityError), an area view outside
// the input, or a written plug-in whose area does not read back as the one written.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/finding.h"
#include "plugin_writer/plugin_file.h"
#include "plugin_writer/plugin_identity.h"

namespace {

using quillora::fuzz::Finding;
namespace writer = quillora::plugin_writer;

const writer::PluginIdentity& Identity() {
  static const writer::PluginIdentity identity =
      writer::MakePluginIdentity("Fuzz_1", "1.2.3.4", writer::DefaultMakerTexts());
  return identity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = std::as_bytes(std::span(data, size));
  try {
    const auto area = writer::PluginResourceArea(file);
    if (area.data() < file.data() || area.data() + area.size() > file.data() + file.size()) {
      Finding("the area view lies outside the file");
    }
  } catch (const writer::PluginFileError&) {
  }
  static const std::byte kArea[] = {std::byte{'a'}, std::byte{'r'}, std::byte{'e'}, std::byte{'a'}};
  try {
    const auto written = writer::WritePlugin(file, kArea, Identity());
    const auto back = writer::PluginResourceArea(written);
    if (!std::equal(back.begin(), back.end(), std::begin(kArea), std::end(kArea))) {
      Finding("a written plug-in's area does not read back");
    }
  } catch (const writer::PluginFileError&) {
  } catch (const writer::IdentityError&) {
  }
  return 0;
}
