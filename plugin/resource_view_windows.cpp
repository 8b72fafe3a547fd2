// Windows: the resource area is an RCDATA resource of this DLL, put there by the
// plug-in's resource script (quillora_windows_plugin, cmake/WindowsModule.cmake). It is
// looked up in the module whose image holds this code, found through the linker's
// __ImageBase, never in the host executable or in Velmara. The resource data is mapped
// with the image and stays valid while the module is loaded; it is only ever read.

#include <windows.h>

#include "plugin/resource_view.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace quillora::plugin {

std::span<const std::byte> OwnResourceArea() {
  const auto module = reinterpret_cast<HMODULE>(&__ImageBase);
  HRSRC resource = FindResourceW(module, L"QUILLORA_RESOURCE_AREA", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (resource == nullptr) return {};
  const DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr || size == 0) return {};
  const void* data = LockResource(loaded);
  if (data == nullptr) return {};
  return {static_cast<const std::byte*>(data), size};
}

}  // namespace quillora::plugin
