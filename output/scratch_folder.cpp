/*
 * Makes the folder through CreateBeside and removes it with its contents on destruction, unless
 * Release() has emptied path_; errors of that removal are dropped, as a destructor must not throw.
 */
#include "output/scratch_folder.h"

#include <system_error>

#include "output/output_target.h"

namespace quillora::output {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const fs::path& target, std::string_view role, bool privateFolder)
    : path_(CreateBeside(target, role, [privateFolder](const fs::path& name) {
        return native::MakeNewFolder(name, privateFolder);
      })) {}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace quillora::output
