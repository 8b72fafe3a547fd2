// Reading a plug-in file from its bytes: the built .so as the build wrote it (its area is
// the packer's resources.bin, byte for byte; its exports are the two entry points), and
// the same file cut short or damaged, which is a PluginFileError naming the place.

#include "plugin_format/plugin_file.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace quillora::plugin_format {
namespace {

using Bytes = std::vector<std::byte>;

Bytes ReadAll(const char* path) {
  std::ifstream stream(path, std::ios::binary);
  const std::vector<char> chars((std::istreambuf_iterator<char>(stream)),
                                std::istreambuf_iterator<char>());
  const auto* first = reinterpret_cast<const std::byte*>(chars.data());
  return {first, first + chars.size()};
}

const Bytes& GoodBytes() {
  static const Bytes bytes = ReadAll(QUILLORA_GOOD_PLUGIN);
  return bytes;
}

// Every occurrence of text in bytes replaced by replacement (same length).
Bytes Replaced(Bytes bytes, std::string_view text, std::string_view replacement) {
  for (std::size_t at = 0; at + text.size() <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, text.data(), text.size()) == 0) {
      std::memcpy(bytes.data() + at, replacement.data(), replacement.size());
    }
  }
  return bytes;
}

TEST(PluginFile, TheBuiltPluginsAreaExportsAndIdentity) {
  const PluginFile file = ReadPluginBytes(GoodBytes(), "Brindleway_16.so");
  EXPECT_EQ(file.format, PluginKind::kElf);
  EXPECT_EQ(file.areaError, "");
  EXPECT_EQ(file.areaSource, "section .quillora.resource_area");
  const Bytes packed = ReadAll(QUILLORA_GOOD_AREA);
  const auto area = file.Area();
  EXPECT_TRUE(std::equal(area.begin(), area.end(), packed.begin(), packed.end()));
  ASSERT_EQ(file.exports.size(), 2u);
  EXPECT_EQ(file.exports[0].name + " " + file.exports[1].name, "GetName GetImages");
  EXPECT_FALSE(file.exports[0].ordinal.has_value());
  ASSERT_TRUE(file.identity.has_value());
  EXPECT_EQ(*file.identity->Find("OriginalFilename"), "Brindleway_16.so");
  EXPECT_FALSE(file.pe.has_value());
}

TEST(PluginFile, EveryShortPrefixIsAnErrorNamingTheFile) {
  const Bytes& good = GoodBytes();
  for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{63}, std::size_t{64},
                                 std::size_t{4096}, good.size() / 2, good.size() - 1}) {
    const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    try {
      (void)ReadPluginBytes(prefix, "cut.so");
      ADD_FAILURE() << "the first " << size << " bytes were read";
    } catch (const PluginFileError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("plug-in \"cut.so\": ", 0), 0u) << message;
      EXPECT_TRUE(message.find("byte offset") != std::string::npos ||
                  message.find("neither an ELF nor a PE") != std::string::npos)
          << message;
    }
  }
}

TEST(PluginFile, DamagedStructuresAreErrorsOrAMissingArea) {
  const PluginFile good = ReadPluginBytes(GoodBytes(), "good.so");
  const auto goodArea = good.Area();

  // Without the section's name, the symbol still leads to the same bytes (in a module
  // linked with its symbol table around the same area).
  const Bytes withSymbols = ReadAll(QUILLORA_SYMBOL_TABLE_PLUGIN);
  const PluginFile bySymbol = ReadPluginBytes(
      Replaced(withSymbols, ".quillora.resource_area", ".quillora.resource_arex"), "sym.so");
  EXPECT_EQ(bySymbol.areaSource, "symbol quillora_resource_area");
  const auto symbolArea = bySymbol.Area();
  EXPECT_TRUE(std::equal(symbolArea.begin(), symbolArea.end(), goodArea.begin(), goodArea.end()));

  // Without either the area is missing, not guessed: the written plug-in, which has no
  // symbol table, and the linked one with its symbol renamed too.
  for (const Bytes& bytes :
       {Replaced(GoodBytes(), ".quillora.resource_area", ".quillora.resource_arex"),
        Replaced(Replaced(withSymbols, ".quillora.resource_area", ".quillora.resource_arex"),
                 "quillora_resource_area", "xuillora_resource_area")}) {
    const PluginFile stripped = ReadPluginBytes(bytes, "s.so");
    EXPECT_NE(stripped.areaError.find("no resource area"), std::string::npos) << stripped.areaError;
    EXPECT_THROW((void)stripped.Area(), PluginFileError);
  }

  // A byte count that runs past the section.
  Bytes counted = GoodBytes();
  counted[good.areaOffset - 2] = std::byte{0x01};
  try {
    (void)ReadPluginBytes(counted, "count.so");
    ADD_FAILURE() << "read";
  } catch (const PluginFileError& error) {
    EXPECT_NE(std::string(error.what()).find("states"), std::string::npos) << error.what();
  }

  // A section header table past the end of the file.
  Bytes far = GoodBytes();
  far[0x28 + 4] = std::byte{0x7F};
  try {
    (void)ReadPluginBytes(far, "far.so");
    ADD_FAILURE() << "read";
  } catch (const PluginFileError& error) {
    EXPECT_NE(std::string(error.what()).find("the section header table at byte offset"),
              std::string::npos)
        << error.what();
  }
}

// What stands at the name given: only a regular file is read, a link to one included (a
// plug-in named on the command line may be a link); nothing else is opened into a block.
TEST(PluginFile, OnlyARegularFileIsReadAndAFailureSaysWhy) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(testing::TempDir()) / "plugin_file_kinds";
  fs::remove_all(folder);
  fs::create_directories(folder);
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: this system cannot make it
    const char* reason;                         // empty: read like the plug-in itself
  };
  const Case cases[] = {
    {"a folder", [](const fs::path& at) { return fs::create_directory(at); },
     "is not a regular file (a folder)"},
#if !defined(_WIN32)
    {"a FIFO", [](const fs::path& at) { return mkfifo(at.c_str(), 0600) == 0; },
     "is not a regular file (a FIFO)"},
#endif
    {"nothing", [](const fs::path&) { return true; }, "missing"},
    {"a link to the plug-in",
     [](const fs::path& at) {
       std::error_code error;
       fs::create_symlink(fs::absolute(QUILLORA_GOOD_PLUGIN), at, error);
       return !error;
     },
     ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path at = folder / (std::string(row.name) + ".so");
    if (!row.make(at)) continue;
    if (*row.reason == '\0') {
      EXPECT_EQ(ReadPluginFile(at).bytes, GoodBytes());
      continue;
    }
    try {
      (void)ReadPluginFile(at);
      ADD_FAILURE() << "read";
    } catch (const PluginFileError& error) {
      EXPECT_EQ(std::string(error.what()),
                "cannot read plug-in \"" + at.string() + "\": " + row.reason);
    }
  }
  PluginFileLimits small;
  small.maxFileBytes = 1000;
  try {
    (void)ReadPluginFile(QUILLORA_GOOD_PLUGIN, small);
    ADD_FAILURE() << "read past the limit";
  } catch (const PluginFileError& error) {
    EXPECT_NE(std::string(error.what()).find("larger than the 1000 bytes allowed"),
              std::string::npos)
        << error.what();
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quillora::plugin_format
