#pragma once
// Running a helper program (osslsigncode) the safe way: the arguments go to it as they
// are, with no shell between that could read anything in them as a command.

#include <filesystem>
#include <string>
#include <vector>

namespace quillora::host {

// Runs arguments[0], found on PATH, with the arguments, and waits for it; its standard
// output and error go into logFile (made or emptied). Returns its exit status, or -1 when
// it could not be started.
[[nodiscard]] int RunProgram(const std::vector<std::string>& arguments,
                             const std::filesystem::path& logFile);

}  // namespace quillora::host
