#pragma once
// How a fuzz target reports a broken property: it says which one and aborts, so that
// libFuzzer keeps the input as a crash with this line above the stack.

#include <cstdio>
#include <cstdlib>

namespace quillora::fuzz {

[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace quillora::fuzz
