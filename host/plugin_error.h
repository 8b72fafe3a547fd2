#pragma once
// The one exception type of the host side: what went wrong with which plug-in file.

#include <stdexcept>
#include <string>

namespace quillora::host {

class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillora::host
