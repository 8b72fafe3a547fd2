#pragma once
// The output writer's one error: what could not be written and why, in words that name
// the path the user gave and the operating system's reason.

#include <stdexcept>

namespace quillora::output {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillora::output
