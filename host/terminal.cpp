/*
 * Decides whether a stream may carry colour codes, and wraps text in a code and a reset so that
 * the colour ends with the text.
 */
#include "host/terminal.h"

#include <cstdlib>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#define QUILLORA_ISATTY _isatty
#else
#include <unistd.h>
#define QUILLORA_ISATTY isatty
#endif

namespace quillora::host {

bool IsColourTerminal(const std::ostream& out) {
  if (&out != &std::cout) return false;
  const char* noColour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  if (noColour != nullptr && *noColour != '\0') return false;
  return QUILLORA_ISATTY(1) != 0;
}

std::string Painted(const std::string& text, const char* colour, bool on) {
  return on ? std::string(colour) + text + "\x1b[0m" : text;
}

}  // namespace quillora::host
