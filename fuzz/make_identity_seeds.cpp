// Writes the hand-made seeds of the module identity fuzz target: the small ELF and PE
// files of the identity reader's tests (tests/plugin_format/module_files.h): a note, no note, a
// version block.
//
// Usage: quillora_fuzz_make_identity_seeds <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/plugin_format/module_files.h"

namespace {

bool Write(const std::filesystem::path& path, const quillora::tests::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillora_fuzz_make_identity_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  namespace files = quillora::tests;
  const bool written = Write(folder / "note.so", files::MakeElf().bytes) &&
                       Write(folder / "no_note.so", files::MakeElf(files::kStrings, false).bytes) &&
                       Write(folder / "version_block.dll", files::MakePe().bytes);
  if (!written) {
    std::fprintf(stderr, "quillora_fuzz_make_identity_seeds: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
