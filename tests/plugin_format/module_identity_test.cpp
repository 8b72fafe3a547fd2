// The identity reader against small ELF and PE files built byte by byte
// (module_files.h), their damaged forms (one table each), and the built plug-in.

#include "plugin_format/module_identity.h"
#include "plugin_format/plugin_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugin_format/module_files.h"

namespace quillora::plugin_format {
namespace {

namespace fs = std::filesystem;
using namespace quillora::tests;  // the file builders

std::string ErrorOf(const Bytes& bytes, const IdentityLimits& limits = {}) {
  try {
    const auto identity = ReadModuleIdentity(bytes, limits);
    return identity.has_value() ? "(read)" : "(none)";
  } catch (const ModuleIdentityError& error) {
    return error.what();
  }
}

// ---- Sound files ---------------------------------------------------------------------------

TEST(ModuleIdentity, ReadsTheElfNote) {
  const auto identity = ReadModuleIdentity(MakeElf().bytes);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->format, PluginKind::kElf);
  EXPECT_EQ(identity->source, ".note.quillora.identity");
  EXPECT_EQ(identity->strings, kStrings);
  EXPECT_EQ(identity->fileVersion, "");
  ASSERT_NE(identity->Find("CompanyName"), nullptr);
  EXPECT_EQ(*identity->Find("CompanyName"), "Example");
  EXPECT_EQ(identity->Find("companyname"), nullptr);
}

TEST(ModuleIdentity, ReadsThePeVersionBlock) {
  const auto identity = ReadModuleIdentity(MakePe().bytes);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity->format, PluginKind::kPe);
  EXPECT_EQ(identity->source, "VERSIONINFO 000004b0");
  EXPECT_EQ(identity->fileVersion, "1.2.3.4");
  EXPECT_EQ(identity->productVersion, "5.6.7.8");
  const Pairs expected = {{"CompanyName",
                           "Example \xc3\x85"
                           "b"},
                          {"FileVersion", "1.2.3.4"},
                          {"Comments", ""}};
  EXPECT_EQ(identity->strings, expected);
}

TEST(ModuleIdentity, SoundFilesWithoutIdentityHaveNone) {
  EXPECT_EQ(ErrorOf(MakeElf(kStrings, false).bytes), "(none)");
  Pe pe = MakePe();
  Put32(pe.bytes, pe.rsrcAt + 16, 10);  // RT_RCDATA instead of RT_VERSION
  EXPECT_EQ(ErrorOf(pe.bytes), "(none)");
  Put32(pe.bytes, pe.optionalAt + 112 + 16, 0);  // no resource directory
  EXPECT_EQ(ErrorOf(pe.bytes), "(none)");
}

// The built plug-in, read by the plug-in file reader as info reads it: its note says what
// the build settings say.
TEST(ModuleIdentity, TheBuiltPluginCarriesItsIdentity) {
  const fs::path plugin = QUILLORA_GOOD_PLUGIN;
  std::ifstream stream(fs::path(QUILLORA_SOURCE_DIR) / "assets" / "Brindleway_16" / "version.txt",
                       std::ios::binary);
  const std::string version{std::istreambuf_iterator<char>(stream),
                            std::istreambuf_iterator<char>()};
  const auto identity = ReadPluginFile(plugin).Identity();
  ASSERT_TRUE(identity.has_value());
  ASSERT_EQ(identity->strings.size(), 12u);
  EXPECT_EQ(identity->strings.front().first, "Comments");
  EXPECT_EQ(identity->strings.back().first, "Guid");
  for (const char* key : {"FileVersion", "ProductVersion", "Assembly Version"}) {
    ASSERT_NE(identity->Find(key), nullptr) << key;
    EXPECT_EQ(*identity->Find(key), version) << key;
  }
  EXPECT_EQ(*identity->Find("OriginalFilename"), plugin.filename().string());
  EXPECT_EQ(*identity->Find("CompanyName"), QUILLORA_COMPANY_NAME);
  EXPECT_EQ(*identity->Find("LegalCopyright"), QUILLORA_COPYRIGHT);
  EXPECT_EQ(*identity->Find("Guid"), QUILLORA_PLUGIN_GUID);
}

// Cut anywhere, the plug-in file gives an error, never a crash or a silent result.
TEST(ModuleIdentity, TheBuiltPluginCutShortIsAnError) {
  std::ifstream stream(QUILLORA_GOOD_PLUGIN, std::ios::binary);
  const std::vector<char> whole{std::istreambuf_iterator<char>(stream),
                                std::istreambuf_iterator<char>()};
  ASSERT_GT(whole.size(), 4096u);
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{3}, std::size_t{5}, std::size_t{63}, std::size_t{64},
        whole.size() / 2, whole.size() - 64, whole.size() - 1}) {
    const Bytes cut(reinterpret_cast<const std::byte*>(whole.data()),
                    reinterpret_cast<const std::byte*>(whole.data()) + size);
    EXPECT_NE(
        ErrorOf(cut).find(size < 4 ? "neither an ELF nor a PE file" : "needed, but the file ends"),
        std::string::npos)
        << size << ": " << ErrorOf(cut);
  }
}

TEST(ModuleIdentity, FileErrorsNameTheFile) {
  const fs::path missing = fs::path(QUILLORA_BINARY_DIR) / "no-such-module.so";
  try {
    (void)ReadPluginFile(missing);
    ADD_FAILURE() << "no error";
  } catch (const PluginFileError& error) {
    EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos) << error.what();
  }
  PluginFileLimits small;
  small.maxFileBytes = 100;
  try {
    (void)ReadPluginFile(QUILLORA_GOOD_PLUGIN, small);
    ADD_FAILURE() << "no error";
  } catch (const PluginFileError& error) {
    EXPECT_NE(std::string(error.what()).find("larger than the 100 bytes allowed"),
              std::string::npos)
        << error.what();
  }
}

// ---- Damaged files -------------------------------------------------------------------------

struct DamagedElf {
  const char* name;
  std::function<void(Elf&)> damage;
  const char* message;  // part of the error
};

class DamagedElfIdentity : public ::testing::TestWithParam<DamagedElf> {};

TEST_P(DamagedElfIdentity, IsAClearError) {
  Elf elf = MakeElf();
  GetParam().damage(elf);
  const std::string error = ErrorOf(elf.bytes);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedElfIdentity,
    ::testing::Values(
        DamagedElf{"TruncatedHeader", [](Elf& e) { e.bytes.resize(20); },
                   "ELF header at byte offset 0: 64 bytes needed, but the file ends at 20"},
        DamagedElf{"Elf32", [](Elf& e) { e.bytes[4] = std::byte{1}; }, "only 64-bit ELF"},
        DamagedElf{"BigEndian", [](Elf& e) { e.bytes[5] = std::byte{2}; }, "only little-endian"},
        DamagedElf{"SectionTablePastEnd", [](Elf& e) { Put64(e.bytes, 0x28, 0xFFFFFFFFFFFFFFF0u); },
                   "the section header table at byte offset 18446744073709551600"},
        DamagedElf{"HugeSectionCount", [](Elf& e) { Put16(e.bytes, 0x3C, 60000); },
                   "e_shnum at byte offset 60 is 60000, more than 4096"},
        DamagedElf{"OddSectionHeaderSize", [](Elf& e) { Put16(e.bytes, 0x3A, 40); },
                   "e_shentsize at byte offset 58 is 40, expected 64"},
        DamagedElf{"NamesIndexOutOfRange", [](Elf& e) { Put16(e.bytes, 0x3E, 3); },
                   "e_shstrndx at byte offset 62 is 3, but there are 3 sections"},
        DamagedElf{"NameTablePastEnd",
                   [](Elf& e) { Put64(e.bytes, e.sectionsAt + 64 + 0x20, 1u << 30); },
                   "the section name table"},
        DamagedElf{"SectionNamePastTable", [](Elf& e) { Put32(e.bytes, e.noteHeaderAt, 5000); },
                   "section 2: sh_name 5000 lies past the section name table"},
        DamagedElf{"NoteNotOfTypeNote", [](Elf& e) { Put32(e.bytes, e.noteHeaderAt + 4, 1); },
                   "has section type 1, expected SHT_NOTE (7)"},
        DamagedElf{"NoteSectionPastEnd",
                   [](Elf& e) { Put64(e.bytes, e.noteHeaderAt + 0x18, e.bytes.size() - 8); },
                   ".note.quillora.identity at byte offset"},
        DamagedElf{"HugeNoteSection",
                   [](Elf& e) { Put64(e.bytes, e.noteHeaderAt + 0x20, 1u << 20); },
                   "has 1048576 bytes, more than 65536"},
        DamagedElf{"NoteNameSizePastSection", [](Elf& e) { Put32(e.bytes, e.noteAt, 0xFFFFFFF0u); },
                   "runs past the end of .note.quillora.identity"},
        DamagedElf{"NoteDescSizePastSection", [](Elf& e) { Put32(e.bytes, e.noteAt + 4, 4096); },
                   "(namesz 9, descsz 4096) runs past the end"},
        DamagedElf{"NoteHeaderCutShort",
                   [](Elf& e) { Put64(e.bytes, e.noteHeaderAt + 0x20, e.noteSize + 4); },
                   "needs a 12-byte header, 4 bytes are left"},
        DamagedElf{"StringWithoutNul",
                   [](Elf& e) {
                     // The last value's NUL becomes a letter.
                     e.bytes[e.descAt + e.descSize - 1] = std::byte{'x'};
                   },
                   "has no terminating NUL"},
        DamagedElf{"KeyWithoutValue",
                   [](Elf& e) { Put32(e.bytes, e.noteAt + 4, 12); },  // "CompanyName\0"
                   "key \"CompanyName\" at byte offset"},
        DamagedElf{"DuplicateKey",
                   // "FileVersion" becomes a second "CompanyName".
                   [](Elf& e) { std::memcpy(e.bytes.data() + e.descAt + 20, "CompanyName", 11); },
                   "identity key"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamagedPe {
  const char* name;
  std::function<void(Pe&)> damage;
  const char* message;
  IdentityLimits limits = {};
};

class DamagedPeIdentity : public ::testing::TestWithParam<DamagedPe> {};

TEST_P(DamagedPeIdentity, IsAClearError) {
  Pe pe = MakePe();
  GetParam().damage(pe);
  const std::string error = ErrorOf(pe.bytes, GetParam().limits);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

constexpr std::uint32_t kDir = 0x80000000u;

// Offsets of the version block built by MakeVersionBlock: the root's header (key
// "VS_VERSION_INFO" ends at 38, padded to 40), the fixed part (52 bytes), then
// StringFileInfo at 92, its table "000004b0" at 92 + 36, the first string at 128 + 24.
constexpr std::size_t kStringFileInfo = 92;
constexpr std::size_t kFirstString = kStringFileInfo + 36 + 24;

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPeIdentity,
    ::testing::Values(
        DamagedPe{"TruncatedDosHeader", [](Pe& p) { p.bytes.resize(40); },
                  "DOS header at byte offset 0: 64 bytes needed, but the file ends at 40"},
        DamagedPe{"LfanewPastEnd", [](Pe& p) { Put32(p.bytes, 0x3C, 0xFFFFFF00u); },
                  "PE signature and file header at byte offset 4294967040"},
        DamagedPe{"NoPeSignature", [](Pe& p) { p.bytes[0x41] = std::byte{'X'}; },
                  "no PE signature at byte offset 64"},
        DamagedPe{"BadOptionalMagic", [](Pe& p) { Put16(p.bytes, p.optionalAt, 0x30B); },
                  "optional header magic 0x30b"},
        DamagedPe{"OptionalHeaderPastEnd", [](Pe& p) { Put16(p.bytes, p.coffAt + 16, 0xFFFF); },
                  "optional header at byte offset 88: 65535 bytes needed"},
        DamagedPe{"HugeSectionCount", [](Pe& p) { Put16(p.bytes, p.coffAt + 2, 60000); },
                  "NumberOfSections at byte offset 70 is 60000, more than 96"},
        DamagedPe{"SectionTablePastEnd",
                  [](Pe& p) {
                    Put16(p.bytes, p.coffAt + 2, 90);
                    p.bytes.resize(p.sectionAt + 200);
                  },
                  "section table"},
        DamagedPe{"ResourcesInNoSection",
                  [](Pe& p) { Put32(p.bytes, p.optionalAt + 112 + 16, 0x9000); },
                  "resource directory at RVA 0x9000 lies in no section"},
        DamagedPe{"SectionDataPastEnd",
                  [](Pe& p) { Put32(p.bytes, p.sectionAt + 20, 0x7FFFFFF0u); },
                  "resource directory at byte offset 2147483632: 16 bytes needed"},
        DamagedPe{"HugeEntryCount", [](Pe& p) { Put16(p.bytes, p.rsrcAt + 14, 0xFFFF); },
                  "65535 entries, more than 4096"},
        DamagedPe{"EntriesPastSection", [](Pe& p) { Put16(p.bytes, p.rsrcAt + 12, 0xFFFF); },
                  "65536 entries run past the resource section",
                  IdentityLimits{.maxResourceEntries = 1u << 20}},
        DamagedPe{"DirectoryPastSection",
                  [](Pe& p) { Put32(p.bytes, p.rsrcAt + 20, kDir | 0x7FFFFF00u); },
                  "resource directory (level 2) at byte offset"},
        // A directory that points back at the tree's root, and the root at itself: the
        // walk has three levels, and the third must be data.
        DamagedPe{"LoopBackToTheRoot",
                  [](Pe& p) { Put32(p.bytes, p.rsrcAt + Pe::kNamesDir + 20, kDir | 0); },
                  "resource entry at level 3 points at another directory (offset 0x18)"},
        DamagedPe{"RootPointsAtItself", [](Pe& p) { Put32(p.bytes, p.rsrcAt + 20, kDir | 0); },
                  "resource entry at level 3 points at another directory (offset 0x0)"},
        DamagedPe{"DataWhereADirectoryBelongs",
                  [](Pe& p) { Put32(p.bytes, p.rsrcAt + 20, Pe::kDataEntry); },
                  "resource entry at level 1 points at data"},
        DamagedPe{"DataEntryPastSection",
                  [](Pe& p) { Put32(p.bytes, p.rsrcAt + Pe::kLanguagesDir + 20, 0x7FFF0000u); },
                  "resource data entry at offset 0x7fff0000 runs past"},
        DamagedPe{"HugeVersionBlock",
                  [](Pe& p) { Put32(p.bytes, p.rsrcAt + Pe::kDataEntry + 4, 0xFFFFFFFFu); },
                  "the version block has 4294967295 bytes, more than 65536"},
        DamagedPe{"VersionBlockPastSection",
                  [](Pe& p) { Put32(p.bytes, p.rsrcAt + Pe::kDataEntry + 4, 0x8000); },
                  "version block at RVA 0x1058 (32768 bytes) lies past its section's"},
        DamagedPe{"RootLongerThanItsData", [](Pe& p) { Put16(p.bytes, p.versionAt, 0xFFF0); },
                  "runs past its parent"},
        DamagedPe{"WrongRootKey", [](Pe& p) { p.bytes[p.versionAt + 6] = std::byte{'X'}; },
                  "has the key \"XS_VERSION_INFO\", expected \"VS_VERSION_INFO\""},
        DamagedPe{"BadFixedSignature", [](Pe& p) { Put32(p.bytes, p.versionAt + 40, 0x12345678); },
                  "has signature 0x12345678, expected 0xfeef04bd"},
        DamagedPe{"ShortFixedPart", [](Pe& p) { Put16(p.bytes, p.versionAt + 2, 20); },
                  "a fixed part of 20 bytes, expected 52"},
        // A zero length would never move the walk on.
        DamagedPe{"ZeroLengthEntry",
                  [](Pe& p) { Put16(p.bytes, p.versionAt + kStringFileInfo, 0); },
                  "wLength 0 is below its header's 6 bytes"},
        DamagedPe{"EntryLongerThanItsParent",
                  [](Pe& p) { Put16(p.bytes, p.versionAt + kFirstString, 0x4000); },
                  "runs past its parent"},
        DamagedPe{"ValuePastItsEntry",
                  [](Pe& p) { Put16(p.bytes, p.versionAt + kFirstString + 2, 500); },
                  "its value of 1000 bytes runs past the entry's end"},
        DamagedPe{"KeyWithoutNul",
                  [](Pe& p) {
                    // The first string's key runs on to the end of its entry.
                    for (std::size_t at = kFirstString + 6; at < kFirstString + 60; at += 2) {
                      Put16(p.bytes, p.versionAt + at, 'k');
                    }
                  },
                  "its key has no terminating NUL"},
        DamagedPe{"UnpairedSurrogate",
                  [](Pe& p) {
                    // The first string's value starts after "CompanyName" and its NUL.
                    Put16(p.bytes, p.versionAt + kFirstString + 6 + 24 + 2, 0xD800);
                  },
                  "unpaired UTF-16 surrogate 0xd800"},
        DamagedPe{"TooManyStrings", [](Pe&) {}, "more than 2 identity strings",
                  IdentityLimits{.maxStrings = 2}},
        DamagedPe{"StringTooLong", [](Pe&) {}, "has 11 bytes, more than 4",
                  IdentityLimits{.maxStringBytes = 4}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::plugin_format
