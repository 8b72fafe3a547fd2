// The plug-in's two C exports, the only symbols it exports (plugin.map; plugin.def with
// ordinals in the Windows build). Each catches every exception once, stores its message
// as Velmara's last error for the calling thread, and returns NULL or 0: nothing unwinds
// into the caller, and no failure is reported as success. Before anything else each
// checks that the loaded Velmara is the one the plug-in was built against.

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "plugin/dll_main.h"
#include "plugin/plugin_abi.h"
#include "plugin/required_velmara.h"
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
  } catch (const std::bad_alloc&) {
    Velmara_SetLastError("out of memory");
  } catch (const std::exception& error) {
    Velmara_SetLastError(error.what());
  } catch (...) {
    Velmara_SetLastError("unknown failure");
  }
}

}  // namespace

void quillora::plugin::CheckVelmaraVersion() {
  const char* found = Velmara_Version();
  const char* needed = RequiredVelmaraVersion();
  if (found == nullptr || std::strcmp(found, needed) != 0) {
    throw std::runtime_error("Velmara " + std::string(found == nullptr ? "(no version)" : found) +
                             " found, the plug-in needs " + needed);
  }
}

extern "C" {

QUILLORA_PLUGIN_EXPORT char* QUILLORA_PLUGIN_CALL GetName(void) {
  try {
    quillora::plugin::CheckVelmaraVersion();
    return DllTemplate::DllMain::GetName();
  } catch (...) {
    Report(std::current_exception());
    return nullptr;
  }
}

QUILLORA_PLUGIN_EXPORT int32_t QUILLORA_PLUGIN_CALL GetImages(intptr_t* images) {
  try {
    quillora::plugin::CheckVelmaraVersion();
    return DllTemplate::DllMain::GetImages(images);
  } catch (...) {
    Report(std::current_exception());
    return 0;
  }
}

}  // extern "C"
