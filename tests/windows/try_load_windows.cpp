// try_load_windows: loads one plug-in in a process of its own, as a Windows host does
// (LoadLibraryExW by absolute path with LOAD_WITH_ALTERED_SEARCH_PATH), with nothing of
// ours loaded beforehand, so the plug-in's folder alone decides whether Velmara.dll and
// everything else it needs is found. Prints "loaded <name>" (GetName's text) or
// "error <code>"; exit status 0 when it loaded and both exports answered, 1 otherwise.
// When both exports fail it prints the status and message of each, as the Velmara.dll
// that the plug-in loaded reports them.

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "quillora/plugin_abi.h"

namespace {

// The last error of the Velmara.dll the plug-in brought in.
void PrintLastError(const char* call) {
  HMODULE velmara = GetModuleHandleW(L"Velmara.dll");
  const auto status = reinterpret_cast<int32_t (*)()>(
      reinterpret_cast<void*>(GetProcAddress(velmara, "Velmara_LastStatus")));
  const auto message = reinterpret_cast<const char* (*)()>(
      reinterpret_cast<void*>(GetProcAddress(velmara, "Velmara_LastError")));
  if (status == nullptr || message == nullptr) {
    std::printf("%s failed, and Velmara says nothing\n", call);
    return;
  }
  std::printf("%s failed, status %d: %s\n", call, status(), message());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: try_load_windows PLUGIN\n");
    return 2;
  }
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const std::filesystem::path path = std::filesystem::absolute(argv[1]).make_preferred();
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  const auto getName = reinterpret_cast<QuilloraGetNameFn>(
      reinterpret_cast<void*>(GetProcAddress(module, QUILLORA_PLUGIN_GET_NAME)));
  const auto getImages = reinterpret_cast<QuilloraGetImagesFn>(
      reinterpret_cast<void*>(GetProcAddress(module, QUILLORA_PLUGIN_GET_IMAGES)));
  int status = 1;
  if (getName == nullptr || getImages == nullptr) {
    std::printf("loaded, but an export is missing\n");
  } else if (char* name = getName(); name == nullptr) {
    std::printf("loaded, but:\n");
    PrintLastError("GetName");
    intptr_t slot = 0;
    if (getImages(&slot) != 1) PrintLastError("GetImages");
  } else {
    intptr_t slot = 0;
    // The handle is left to the process's end: this program does not link Velmara.
    const int32_t images = getImages(&slot);
    std::printf(images == 1 ? "loaded %s\n" : "loaded %s, but GetImages failed\n", name);
    CoTaskMemFree(name);
    status = images == 1 ? 0 : 1;
  }
  FreeLibrary(module);
  return status;
}
