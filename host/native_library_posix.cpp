// The loader on ELF platforms: dlopen, dlsym and dlclose.

#include <dlfcn.h>

#include <cstdlib>

#include "host/native_library.h"
#include "host/plugin_error.h"
#include "host/plugin_library.h"

namespace quillora::host {

void* native::Open(const std::filesystem::path& path, const std::string& failurePrefix) {
  // A name without a directory would make dlopen search the library path instead of
  // opening this file.
  const std::filesystem::path openPath = path.has_parent_path() ? path : "." / path;
  void* library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    throw PluginError(failurePrefix + (reason != nullptr ? reason : "the loader gave no reason"));
  }
  return library;
}

void* native::Find(void* library, const char* name) noexcept {
  dlerror();
  return dlsym(library, name);
}

void native::Close(void* library) noexcept { dlclose(library); }

}  // namespace quillora::host
