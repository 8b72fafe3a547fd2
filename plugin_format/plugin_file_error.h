#pragma once

#include <stdexcept>

namespace quillora::plugin_format {

// A plug-in or template file that is damaged or not laid out as a plug-in is: what was
// wrong and where (the file, and the byte offset where one applies).
class PluginFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillora::plugin_format
