// A host in C++17 over velmara.hpp: loads an animation plug-in, reads it, and prints what
// the C host prints, for any plug-in. The image set, every bitmap read through it and the name text
// are owned by RAII types, so nothing is left however the function ends.
//
//   velmara_host PLUGIN       e.g. $(pkg-config --variable=plugindir velmara)/Brindleway_16.so
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include <quillora/plugin_abi.h>
#include <velmara/velmara.hpp>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The plug-in file, loaded for as long as this object lives.
class PluginModule {
 public:
  explicit PluginModule(const std::string& path) {
#if defined(_WIN32)
    module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
#else
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    // A throw here leaves the object unconstructed, so the destructor does not run and never gets
    // a null module to unload.
    if (module_ == nullptr) throw std::runtime_error("cannot load " + path);
  }
  // A copy would hold the same module pointer, and the two destructors would unload it twice for
  // one load.
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;
  ~PluginModule() {
#if defined(_WIN32)
    FreeLibrary(module_);
#else
    dlclose(module_);
#endif
  }

  // The caller picks Function, and nothing checks it against the export's real signature: a wrong
  // type compiles and fails only at the call. The pointer returned is good only while this object
  // keeps the module loaded.
  template <typename Function>
  [[nodiscard]] Function Export(const char* name) const {
#if defined(_WIN32)
    auto address = reinterpret_cast<void*>(GetProcAddress(module_, name));
#else
    void* address = dlsym(module_, name);
#endif
    if (address == nullptr) throw std::runtime_error(std::string("the plug-in lacks ") + name);
    return reinterpret_cast<Function>(address);
  }

 private:
#if defined(_WIN32)
  HMODULE module_ = nullptr;
#else
  void* module_ = nullptr;
#endif
};

// GetName's text, released with the allocator's partner.
struct NameDeleter {
  // unique_ptr skips its deleter when the pointer is null, so a failed GetName leads to no call
  // here.
  void operator()(char* name) const { Velmara_FreeName(name); }
};
using Name = std::unique_ptr<char, NameDeleter>;

void PrintPlugin(const PluginModule& plugin) {
  // The text is owned from the moment GetName returns, so each throw below still releases it.
  Name name(plugin.Export<QuilloraGetNameFn>(QUILLORA_PLUGIN_GET_NAME)());
  if (!name)
    throw Velmara::Error(Velmara_LastStatus(), std::string("GetName: ") + Velmara_LastError());

  intptr_t handle = 0;
  if (!plugin.Export<QuilloraGetImagesFn>(QUILLORA_PLUGIN_GET_IMAGES)(&handle)) {
    throw Velmara::Error(Velmara_LastStatus(), std::string("GetImages: ") + Velmara_LastError());
  }
  // From here the handle is owned. Being declared after name, images is destroyed before it, and
  // both go while the caller's plugin is still loaded.
  const Velmara::ImageSet images(handle);

  const auto version = images.FindString(VELMARA_KEY_VERSION);
  const auto bitmaps = images.FindBitmaps(VELMARA_KEY_BITMAPS);
  if (!version || !bitmaps)
    throw std::runtime_error("the image set lacks \"version\" or \"bitmaps\"");
  const Velmara::Animation animation = images.Animation();
  const Velmara::FrameSpec first = images.Frame(0);
  // The frame says which bitmap it shows, so the first frame need not use bitmap 0.
  const Velmara::Bitmap bitmap = bitmaps->At(first.bitmapIndex);
  // Without this check an empty bitmap would give offset 0 below and a read of a pixel that does
  // not exist.
  if (bitmap.width == 0 || bitmap.height == 0)
    throw std::runtime_error("the first frame has no pixels");
  const uint32_t centreX = bitmap.width / 2;
  const uint32_t centreY = bitmap.height / 2;
  // Byte offset of the centre pixel, with rows packed at 4 bytes a pixel. For 5 x 4 the centre is
  // (2, 2) and the offset is (2 * 5 + 2) * 4 = 48. The cast comes before the multiplication so
  // that the product is formed in size_t.
  const std::size_t at = (static_cast<std::size_t>(centreY) * bitmap.width + centreX) * 4;

  // Printing starts only after every lookup has succeeded, so a plug-in that fails one leaves no
  // partial report on stdout.
  std::printf("name: %s\n", name.get());
  std::printf("version: %s\n", version->c_str());
  std::printf("description: %zu frames on %lld x %lld, layer %lld, one pass %lld ms\n",
              animation.frameCount, static_cast<long long>(animation.maxSizeW),
              static_cast<long long>(animation.maxSizeH), static_cast<long long>(animation.layer),
              static_cast<long long>(animation.totalDelay));
  std::printf("first frame: %s at (%lld, %lld) for %lld ms, %u x %u\n", first.image.c_str(),
              static_cast<long long>(first.x), static_cast<long long>(first.y),
              static_cast<long long>(first.delay), bitmap.width, bitmap.height);
  std::printf("centre pixel (%u, %u): %u %u %u %u\n", centreX, centreY, bitmap.rgba[at],
              bitmap.rgba[at + 1], bitmap.rgba[at + 2], bitmap.rgba[at + 3]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmara_host PLUGIN\n");
    return 2;
  }
  try {
    if (!Velmara::AbiIsCompatible()) throw std::runtime_error("the loaded Velmara has another ABI");
    {
      const PluginModule plugin(argv[1]);
      PrintPlugin(plugin);  // frees the image set and the name before the plug-in goes
    }
    // Counted after the inner block has closed; inside PrintPlugin the image set's own handle
    // would still be live.
    const std::size_t left = Velmara::LiveHandleCount();
    std::printf("live handles: %zu\n", left);
    return left == 0 ? 0 : 1;
  } catch (const Velmara::Error& error) {
    std::fprintf(stderr, "velmara_host: %s (%d): %s\n", error.StatusText(),
                 static_cast<int>(error.Status()), error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmara_host: %s\n", error.what());
  }
  // Both handlers end up here, after unwinding has already unloaded the plug-in. Wrong usage
  // returns 2 instead.
  return 1;
}
