// try_load: loads one plug-in in a fresh process, as a host would, without Velmara
// loaded beforehand, so that the plug-in's own run path decides where Velmara comes from.
// Prints "loaded" or the loader's message; exit status 0 when it loaded, 1 otherwise.
//
// try_load PLUGIN --call also calls GetName and GetImages and prints, for each, "ok" or
// "failed, status N: MESSAGE" as the Velmara that the plug-in loaded reports it.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class Function>
Function Find(void* module, const char* name) {
  return reinterpret_cast<Function>(dlsym(module, name));
}

// The Velmara the plug-in brought in, found by the name it was loaded under.
void PrintLastError(const char* call) {
  void* velmara = dlopen("libVelmara.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (velmara == nullptr) {
    std::printf("%s: failed, and no Velmara is loaded\n", call);
    return;
  }
  const auto status = Find<int32_t (*)()>(velmara, "Velmara_LastStatus");
  const auto message = Find<const char* (*)()>(velmara, "Velmara_LastError");
  std::printf("%s: failed, status %d: %s\n", call, status(), message());
  dlclose(velmara);
}

}  // namespace

int main(int argc, char** argv) {
  const bool call = argc == 3 && std::strcmp(argv[2], "--call") == 0;
  if (argc != 2 && !call) {
    std::fprintf(stderr, "usage: try_load PLUGIN [--call]\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::printf("%s\n", dlerror());
    return 1;
  }
  const auto getName = Find<char* (*)()>(module, "GetName");
  const auto getImages = Find<int32_t (*)(intptr_t*)>(module, "GetImages");
  const bool exports = getName != nullptr && getImages != nullptr;
  std::printf(exports ? "loaded\n" : "loaded, but an export is missing\n");
  if (exports && call) {
    char* name = getName();
    if (name != nullptr) {
      std::printf("GetName: ok\n");
      std::free(name);
    } else {
      PrintLastError("GetName");
    }
    intptr_t slot = 0;
    if (getImages(&slot) == 1) {
      std::printf("GetImages: ok\n");  // the handle dies with the process
    } else {
      PrintLastError("GetImages");
    }
  }
  dlclose(module);
  return exports ? 0 : 1;
}
