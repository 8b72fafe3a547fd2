// Part of the TraceOnLoad plug-in: code that runs as soon as the system loader maps the
// library, and leaves a file behind (named by QUILLORA_TRACE_FILE). Reading the plug-in
// from its bytes must never leave it; loading it always does.

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveTrace() {
  const char* path = std::getenv("QUILLORA_TRACE_FILE");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* file = std::fopen(path, "w")) {
    std::fputs("TraceOnLoad ran\n", file);
    std::fclose(file);
  }
}

}  // namespace
