// A page runs no programs: every helper program (osslsigncode for a signature) is one
// that cannot be started, as on a machine without it.

#include "host/run_program.h"

namespace quillora::host {

int RunProgram(const std::vector<std::string>& /*arguments*/,
               const std::filesystem::path& /*logFile*/) {
  return -1;
}

}  // namespace quillora::host
