#pragma once
// The operating system's loader, the one platform-specific part of the host side:
// native_library_posix.cpp (dlopen) and native_library_windows.cpp (LoadLibraryExW).
// PluginLibrary (plugin_library.h) wraps it in RAII.

#include <filesystem>
#include <string>

namespace quillora::host::native {

// Loads an existing regular file. Returns the loader's handle, or throws PluginError with
// the loader's reason, prefixed by failurePrefix ("cannot load plug-in \"x\": ").
[[nodiscard]] void* Open(const std::filesystem::path& path, const std::string& failurePrefix);

// The address of the export with that exact name, or nullptr.
[[nodiscard]] void* Find(void* library, const char* name) noexcept;

void Close(void* library) noexcept;

}  // namespace quillora::host::native
