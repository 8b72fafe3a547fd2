// Windows: the resource area is an RCDATA resource of this DLL, named kAreaResourceName
// (plugin_format/format_names.h): the template's resource script puts it there
// (plugin/TemplatePlugin.cmake), the writer gives each plug-in its own. It is looked up
// in the module whose image holds this code, found through the linker's __ImageBase, never in the
// host executable or in Velmara. The resource data is mapped with the image and stays valid while
// the module is loaded; it is only ever read.

#include <windows.h>

#include <array>
#include <iterator>

#include "plugin/resource_view.h"
#include "plugin_format/format_names.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace quillora::plugin {

namespace {

// The resource's name as FindResourceW takes it; the name is ASCII.
constexpr auto kWideAreaName = [] {
  std::array<wchar_t, std::size(plugin_format::kAreaResourceName)> wide{};
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = plugin_format::kAreaResourceName[i];
  return wide;
}();

}  // namespace

std::span<const std::byte> OwnResourceArea() {
  const auto module = reinterpret_cast<HMODULE>(&__ImageBase);
  HRSRC resource =
      FindResourceW(module, kWideAreaName.data(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (resource == nullptr) return {};
  const DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr || size == 0) return {};
  const void* data = LockResource(loaded);
  if (data == nullptr) return {};
  return {static_cast<const std::byte*>(data), size};
}

}  // namespace quillora::plugin
