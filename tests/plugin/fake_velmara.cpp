// A stand-in Velmara of another ABI major, under the file name a plug-in looks for
// (libVelmara.so.1): a library renamed or copied by hand. It defines what a plug-in
// imports; everything but the version calls and the last error says it was reached,
// which a plug-in that checks the ABI first never does.

#include <cstdint>
#include <string>

#include "velmara/velmara.h"

namespace {

constexpr uint32_t kFakeAbiMajor = VELMARA_ABI_MAJOR + 1;

int32_t lastStatus = VELMARA_STATUS_OK;  // one thread calls it
std::string lastError;

int32_t Reached(const char* function) {
  lastStatus = VELMARA_STATUS_INTERNAL;
  lastError = std::string(function) + " reached in the stand-in Velmara";
  return VELMARA_FAILED;
}

}  // namespace

extern "C" {

VELMARA_API const char* VELMARA_CALL Velmara_Version(void) { return "2.0.0.0"; }

VELMARA_API int32_t VELMARA_CALL Velmara_GetAbiVersion(uint32_t* major, uint32_t* minor) {
  *major = kFakeAbiMajor;
  *minor = 0;
  return VELMARA_OK;
}

VELMARA_API int32_t VELMARA_CALL Velmara_LastStatus(void) { return lastStatus; }

VELMARA_API const char* VELMARA_CALL Velmara_LastError(void) { return lastError.c_str(); }

VELMARA_API void VELMARA_CALL Velmara_SetLastError(int32_t status, const char* message) {
  lastStatus = status;
  lastError = message != nullptr ? message : "";
}

VELMARA_API int32_t VELMARA_CALL Velmara_FindResource(const uint8_t*, size_t, const char*, size_t,
                                                      const uint8_t**, size_t*) {
  return Reached("Velmara_FindResource");
}

VELMARA_API int32_t VELMARA_CALL Velmara_GetString(const char*, const uint8_t*, size_t,
                                                   VelmaraAllocate, char**, size_t*) {
  return Reached("Velmara_GetString");
}

VELMARA_API int32_t VELMARA_CALL Velmara_GetImageSet(const char*, const uint8_t*, size_t,
                                                     intptr_t*) {
  return Reached("Velmara_GetImageSet");
}

}  // extern "C"
