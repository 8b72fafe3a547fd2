// dump_frames PLUGIN OUT_DIR: loads a plug-in as a host does (dlopen or LoadLibraryExW by
// absolute path), calls GetName and GetImages, and writes what the host would show:
// OUT_DIR/<n>.rgba, the RGBA pixels of frame n (from 1, showing order), and one line per
// frame on stdout, "<n> <delay ms> <width> <height>", after a first line "name <GetName>".
// Velmara is the one the plug-in brought in (linked here by the same name, so loaded
// once). Exit status 0 when everything answered, 1 otherwise.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "quillora/plugin_abi.h"
#include "velmara/velmara.h"

#if defined(_WIN32)
#include <windows.h>
#include <objbase.h>
#else
#include <dlfcn.h>
#include <cstdlib>
#endif

namespace {

void* LoadPlugin(const std::filesystem::path& path) {
#if defined(_WIN32)
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
#else
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* Symbol(void* module, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
  return dlsym(module, name);
#endif
}

void FreeName(char* name) {
#if defined(_WIN32)
  CoTaskMemFree(name);
#else
  std::free(name);
#endif
}

int Fail(const char* what) {
  std::printf("%s failed: %s\n", what, Velmara_LastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dump_frames PLUGIN OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path path = std::filesystem::absolute(argv[1]).make_preferred();
  void* module = LoadPlugin(path);
  if (module == nullptr) {
    std::printf("not loaded\n");
    return 1;
  }
  const auto getName =
      reinterpret_cast<QuilloraGetNameFn>(Symbol(module, QUILLORA_PLUGIN_GET_NAME));
  const auto getImages =
      reinterpret_cast<QuilloraGetImagesFn>(Symbol(module, QUILLORA_PLUGIN_GET_IMAGES));
  if (getName == nullptr || getImages == nullptr) {
    std::printf("an export is missing\n");
    return 1;
  }
  char* name = getName();
  if (name == nullptr) return Fail("GetName");
  std::printf("name %s\n", name);
  FreeName(name);
  intptr_t images = 0;
  if (getImages(&images) != 1) return Fail("GetImages");
  VelmaraAnimation animation{};
  animation.size = sizeof animation;
  if (Velmara_ImageSetAnimation(images, &animation) != VELMARA_OK) return Fail("the description");
  std::size_t bitmaps = 0;
  int32_t found = 0;
  if (Velmara_ImageSetFindEntry(images, "bitmaps", 7, &found, &bitmaps) != VELMARA_OK ||
      found == 0) {
    return Fail("bitmaps");
  }
  for (std::size_t index = 0; index < animation.frameCount; ++index) {
    VelmaraFrameSpec frame{};
    frame.size = sizeof frame;
    VelmaraBitmap bitmap{};
    bitmap.size = sizeof bitmap;
    if (Velmara_ImageSetFrame(images, index, &frame) != VELMARA_OK ||
        Velmara_ImageSetBitmap(images, bitmaps, frame.bitmapIndex, &bitmap) != VELMARA_OK) {
      return Fail("a frame");
    }
    std::printf("%zu %lld %u %u\n", index + 1, static_cast<long long>(frame.delay), bitmap.width,
                bitmap.height);
    std::ofstream(std::filesystem::path(argv[2]) / (std::to_string(index + 1) + ".rgba"),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(bitmap.rgba),
               static_cast<std::streamsize>(bitmap.rgbaSize));
  }
  (void)Velmara_HandleFree(images);
  return 0;
}
