#pragma once
// The folder that holds the running quillora program, where its template plug-ins are
// installed beside it.

#include <filesystem>

namespace quillora::host {

// Empty when the system does not say.
[[nodiscard]] std::filesystem::path ExecutableDirectory();

}  // namespace quillora::host
