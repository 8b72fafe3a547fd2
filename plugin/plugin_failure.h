#pragma once
// A failure of one of the plug-in's entry points with the status code it reports through
// Velmara's last error: the code of the Velmara call that failed, or the plug-in's own
// (a NULL slot, an incompatible Velmara).

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillora::plugin {

class PluginFailure : public std::runtime_error {
 public:
  PluginFailure(std::int32_t status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  [[nodiscard]] std::int32_t Status() const { return status_; }

 private:
  std::int32_t status_;
};

// Throws PluginFailure (INCOMPATIBLE_VERSION, naming both versions) unless the loaded
// Velmara's ABI serves the one this plug-in was built against.
void CheckVelmaraAbi();

}  // namespace quillora::plugin
