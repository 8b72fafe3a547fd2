/* A host in C: loads an animation plug-in, reads what it holds through Velmara's C ABI,
 * frees everything and checks that no handle is left.
 *
 *   velmara_host PLUGIN       e.g. $(pkg-config --variable=plugindir velmara)/Brindleway_16.so
 *
 * Prints the name, the image set's version text, the animation description, the first
 * frame with its bitmap's size and the pixel at the bitmap's centre (width / 2,
 * height / 2) as "r g b a", then the live handle count. Any plug-in will do.
 * Exits with 0, or with 1 and the failing call's status and message on stderr. */
#if defined(__MINGW32__)
#define __USE_MINGW_ANSI_STDIO 1 /* %zu and %lld as C99 has them */
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <quillora/plugin_abi.h>
#include <velmara/velmara.h>

/* An export as looked up, before it is cast to its type from plugin_abi.h. */
typedef void (*ExportFn)(void);

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE PluginModule;
static PluginModule OpenPlugin(const char *path) {
  /* The plug-in's own folder is searched for Velmara.dll as well. */
  return LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}
static ExportFn FindExport(PluginModule module, const char *name) {
  return (ExportFn)GetProcAddress(module, name);
}
static void ClosePlugin(PluginModule module) { FreeLibrary(module); }
#else
#include <dlfcn.h>
typedef void *PluginModule;
static PluginModule OpenPlugin(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static ExportFn FindExport(PluginModule module, const char *name) {
  /* dlsym gives an object pointer; ISO C converts it to a function pointer only by copy. */
  void *address = dlsym(module, name);
  ExportFn function;
  memcpy(&function, &address, sizeof function);
  return function;
}
static void ClosePlugin(PluginModule module) { dlclose(module); }
#endif

/* Reports the failed call with Velmara's status and message; returns 0 for "failed". */
static int Fail(const char *what) {
  int32_t status = Velmara_LastStatus();
  fprintf(stderr, "velmara_host: %s: %s (%d): %s\n", what, Velmara_StatusText(status), (int)status,
          Velmara_LastError());
  return 0;
}

/* Finds the entry key of the given kind; 0 when it is absent or of another kind. */
static int FindEntry(intptr_t images, const char *key, int32_t kind, size_t *index) {
  int32_t found = 0;
  int32_t foundKind = 0;
  if (!Velmara_ImageSetFindEntry(images, key, strlen(key), &found, index)) return Fail(key);
  if (!found) {
    fprintf(stderr, "velmara_host: the image set has no \"%s\" entry\n", key);
    return 0;
  }
  if (!Velmara_ImageSetEntry(images, *index, NULL, NULL, &foundKind)) return Fail(key);
  if (foundKind != kind) {
    fprintf(stderr, "velmara_host: \"%s\" is of kind %d, not %d\n", key, (int)foundKind, (int)kind);
    return 0;
  }
  return 1;
}

/* Prints everything the image set behind images says; 0 on a failure. */
static int PrintImageSet(intptr_t images) {
  size_t versionIndex = 0;
  size_t bitmapsIndex = 0;
  const char *version = NULL;
  size_t versionLength = 0;
  VelmaraAnimation animation;
  VelmaraFrameSpec frame;
  VelmaraBitmap bitmap;
  const uint8_t *pixel = NULL;
  uint32_t centreX = 0;
  uint32_t centreY = 0;

  if (!FindEntry(images, VELMARA_KEY_VERSION, VELMARA_KIND_STRING, &versionIndex) ||
      !FindEntry(images, VELMARA_KEY_BITMAPS, VELMARA_KIND_BITMAPS, &bitmapsIndex)) {
    return 0;
  }
  if (!Velmara_ImageSetString(images, versionIndex, &version, &versionLength)) {
    return Fail("Velmara_ImageSetString");
  }
  printf("version: %.*s\n", (int)versionLength, version);

  memset(&animation, 0, sizeof animation);
  animation.size = sizeof animation;
  if (!Velmara_ImageSetAnimation(images, &animation)) return Fail("Velmara_ImageSetAnimation");
  printf("description: %zu frames on %lld x %lld, layer %lld, one pass %lld ms\n",
         animation.frameCount, (long long)animation.maxSizeW, (long long)animation.maxSizeH,
         (long long)animation.layer, (long long)animation.totalDelay);

  memset(&frame, 0, sizeof frame);
  frame.size = sizeof frame;
  if (!Velmara_ImageSetFrame(images, 0, &frame)) return Fail("Velmara_ImageSetFrame");
  memset(&bitmap, 0, sizeof bitmap);
  bitmap.size = sizeof bitmap;
  if (!Velmara_ImageSetBitmap(images, bitmapsIndex, frame.bitmapIndex, &bitmap)) {
    return Fail("Velmara_ImageSetBitmap");
  }
  printf("first frame: %.*s at (%lld, %lld) for %lld ms, %u x %u\n", (int)frame.imageLength,
         frame.image, (long long)frame.x, (long long)frame.y, (long long)frame.delay,
         (unsigned)bitmap.width, (unsigned)bitmap.height);
  if (bitmap.width == 0 || bitmap.height == 0) {
    fprintf(stderr, "velmara_host: the first frame has no pixels\n");
    return 0;
  }
  centreX = bitmap.width / 2;
  centreY = bitmap.height / 2;
  pixel = bitmap.rgba + ((size_t)centreY * bitmap.width + centreX) * 4;
  printf("centre pixel (%u, %u): %u %u %u %u\n", (unsigned)centreX, (unsigned)centreY, pixel[0],
         pixel[1], pixel[2], pixel[3]);
  return 1;
}

int main(int argc, char **argv) {
  uint32_t abiMajor = 0;
  uint32_t abiMinor = 0;
  PluginModule plugin;
  QuilloraGetNameFn getName;
  QuilloraGetImagesFn getImages;
  char *name = NULL;
  intptr_t images = 0;
  size_t liveHandles = 0;
  int ok = 0;

  if (argc != 2) {
    fprintf(stderr, "usage: velmara_host PLUGIN\n");
    return 2;
  }
  if (!Velmara_GetAbiVersion(&abiMajor, &abiMinor)) return !Fail("Velmara_GetAbiVersion");
  if (!Velmara_AbiIsCompatible(VELMARA_ABI_MAJOR, VELMARA_ABI_MINOR, abiMajor, abiMinor)) {
    fprintf(stderr, "velmara_host: built for Velmara ABI %d.%d, the library has %u.%u\n",
            VELMARA_ABI_MAJOR, VELMARA_ABI_MINOR, (unsigned)abiMajor, (unsigned)abiMinor);
    return 1;
  }

  plugin = OpenPlugin(argv[1]);
  if (!plugin) {
    fprintf(stderr, "velmara_host: cannot load %s\n", argv[1]);
    return 1;
  }
  getName = (QuilloraGetNameFn)FindExport(plugin, QUILLORA_PLUGIN_GET_NAME);
  getImages = (QuilloraGetImagesFn)FindExport(plugin, QUILLORA_PLUGIN_GET_IMAGES);
  if (!getName || !getImages) {
    fprintf(stderr, "velmara_host: %s lacks GetName or GetImages\n", argv[1]);
    ClosePlugin(plugin);
    return 1;
  }

  name = getName();
  if (!name) {
    Fail("GetName");
  } else if (!getImages(&images)) {
    Fail("GetImages");
  } else {
    printf("name: %s\n", name);
    ok = PrintImageSet(images);
    if (!Velmara_HandleFree(images)) ok = Fail("Velmara_HandleFree");
  }
  Velmara_FreeName(name);
  ClosePlugin(plugin);

  if (!Velmara_LiveHandleCount(&liveHandles)) return !Fail("Velmara_LiveHandleCount");
  printf("live handles: %zu\n", liveHandles);
  if (liveHandles != 0) {
    fprintf(stderr, "velmara_host: %zu handles left\n", liveHandles);
    ok = 0;
  }
  return ok ? 0 : 1;
}
