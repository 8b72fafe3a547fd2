// Small libraries that stand in for plug-ins in the loader tests, one per behaviour
// (chosen by FIXTURE_KIND when the library is built):
//   1  exports neither GetName nor GetImages
//   2  exports GetName only
//   3  both exports fail: GetName stores its own message as Velmara's last error,
//      GetImages hands kFixtureGarbagePayload to Velmara, which fails and says why
//   4  GetImages fails without leaving any message

#include <cstdint>

#include "tests/host/fixture_plugin.h"
#include "velmara/velmara.h"

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

#if FIXTURE_KIND == 1

FIXTURE_EXPORT int FixtureSomethingElse() { return 7; }

#elif FIXTURE_KIND == 2

FIXTURE_EXPORT char* GetName() { return nullptr; }

#elif FIXTURE_KIND == 3

FIXTURE_EXPORT char* GetName() {
  Velmara_SetLastError(VELMARA_STATUS_RESOURCE_MISSING, kFixtureNameError);
  return nullptr;
}

FIXTURE_EXPORT int32_t GetImages(intptr_t* images) {
  return Velmara_GetImageSet(kFixturePayloadName, kFixtureGarbagePayload,
                             sizeof kFixtureGarbagePayload, images);
}

#elif FIXTURE_KIND == 4

FIXTURE_EXPORT char* GetName() { return nullptr; }

FIXTURE_EXPORT int32_t GetImages(intptr_t*) { return 0; }

#else
#error "FIXTURE_KIND must be 1 to 4"
#endif
