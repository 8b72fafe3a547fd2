// try_load: loads one plug-in in a fresh process, as a host would, without Velmara
// loaded beforehand, so that the plug-in's own run path decides where Velmara comes from.
// Prints "loaded" or the loader's message; exit status 0 when it loaded, 1 otherwise.

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: try_load PLUGIN\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::printf("%s\n", dlerror());
    return 1;
  }
  const bool exports = dlsym(module, "GetName") != nullptr && dlsym(module, "GetImages") != nullptr;
  std::printf(exports ? "loaded\n" : "loaded, but an export is missing\n");
  dlclose(module);
  return exports ? 0 : 1;
}
