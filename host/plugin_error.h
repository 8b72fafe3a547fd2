#pragma once
// The one exception type of the host side: what went wrong with which plug-in file, and,
// when Velmara or the plug-in reported it, the status code (VELMARA_STATUS_*).

#include <cstdint>
#include <stdexcept>
#include <string>

#include "velmara/velmara.h"

namespace quillora::host {

class PluginError : public std::runtime_error {
 public:
  explicit PluginError(const std::string& message) : PluginError(VELMARA_STATUS_OK, message) {}
  PluginError(std::int32_t status, const std::string& message)
      : std::runtime_error(message), status_(status) {}

  // VELMARA_STATUS_OK when the failure is the host's own (a file that cannot be loaded).
  [[nodiscard]] std::int32_t Status() const { return status_; }

 private:
  std::int32_t status_;
};

}  // namespace quillora::host
