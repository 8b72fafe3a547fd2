// The plug-in's two C exports, the only symbols it exports (plugin.map; plugin.def with
// ordinals in the Windows build). Each catches every exception once, stores its status and
// message as Velmara's last error for the calling thread, and returns NULL or 0: nothing
// unwinds into the caller, and no failure is reported as success. Before anything else each
// checks that the loaded Velmara serves the ABI the plug-in was built against.

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "plugin/dll_main.h"
#include "plugin/plugin_failure.h"
#include "quillora/plugin_abi.h"
#include "velmara/velmara.h"

#if defined(_WIN32)
#define QUILLORA_PLUGIN_EXPORT
#else
#define QUILLORA_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

void Report(const std::exception_ptr& failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const quillora::plugin::PluginFailure& error) {
    Velmara_SetLastError(error.Status(), error.what());
  } catch (const std::bad_alloc&) {
    Velmara_SetLastError(VELMARA_STATUS_OUT_OF_MEMORY, "out of memory");
  } catch (const std::exception& error) {
    Velmara_SetLastError(VELMARA_STATUS_INTERNAL, error.what());
  } catch (...) {
    Velmara_SetLastError(VELMARA_STATUS_INTERNAL, "unknown failure");
  }
}

std::string AbiText(uint32_t major, uint32_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

void quillora::plugin::CheckVelmaraAbi() {
  uint32_t major = 0;
  uint32_t minor = 0;
  const bool known = Velmara_GetAbiVersion(&major, &minor) == VELMARA_OK;
  if (known && Velmara_AbiIsCompatible(VELMARA_ABI_MAJOR, VELMARA_ABI_MINOR, major, minor) != 0) {
    return;
  }
  const char* found = Velmara_Version();
  throw PluginFailure(VELMARA_STATUS_INCOMPATIBLE_VERSION,
                      "Velmara " + std::string(found != nullptr ? found : "(no version)") +
                          " (ABI " + (known ? AbiText(major, minor) : std::string("unknown")) +
                          ") cannot serve this plug-in, built against Velmara " VELMARA_VERSION
                          " (ABI " +
                          AbiText(VELMARA_ABI_MAJOR, VELMARA_ABI_MINOR) + "): it needs ABI major " +
                          std::to_string(VELMARA_ABI_MAJOR) + " with minor " +
                          std::to_string(VELMARA_ABI_MINOR) + " or later");
}

extern "C" {

QUILLORA_PLUGIN_EXPORT char* QUILLORA_PLUGIN_CALL GetName(void) {
  try {
    quillora::plugin::CheckVelmaraAbi();
    return DllTemplate::DllMain::GetName();
  } catch (...) {
    Report(std::current_exception());
    return nullptr;
  }
}

QUILLORA_PLUGIN_EXPORT int32_t QUILLORA_PLUGIN_CALL GetImages(intptr_t* images) {
  try {
    quillora::plugin::CheckVelmaraAbi();
    return DllTemplate::DllMain::GetImages(images);
  } catch (...) {
    Report(std::current_exception());
    return 0;
  }
}

}  // extern "C"
