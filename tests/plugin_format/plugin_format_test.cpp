// The plug-in writer: name-based Guids, the identity file, and writing a plug-in from
// the build's own template (the .so in Linux builds, the .dll in the Windows build),
// read back by the plug-in file reader; no trace of the template's name in what it
// writes; templates damaged one way each, which must be refused with a message that says
// what and where; and damaged files that the reader and the writer must judge alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin_format/checked_bytes.h"
#include "plugin_format/module_identity.h"
#include "plugin_format/name_uuid.h"
#include "plugin_format/pe_plugin.h"
#include "plugin_format/plugin_file.h"
#include "plugin_format/plugin_identity.h"
#include "plugin_format/plugin_kind.h"
#include "plugin_format/plugin_writer.h"

namespace quillora::plugin_format {
namespace {

using Bytes = std::vector<std::byte>;

std::string Hex(const std::array<std::uint8_t, 20>& digest) {
  std::string text;
  for (std::uint8_t byte : digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

Bytes Text(std::string_view text) {
  const auto* first = reinterpret_cast<const std::byte*>(text.data());
  return {first, first + text.size()};
}

std::uint64_t Get(const Bytes& bytes, std::size_t at, unsigned width) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i)
    value |= std::to_integer<std::uint64_t>(bytes.at(at + i)) << (8 * i);
  return value;
}

void Set(Bytes& bytes, std::size_t at, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) bytes.at(at + i) = static_cast<std::byte>(value >> (8 * i));
}

// The offset of the last occurrence of text in bytes (a section name in its table).
std::size_t Find(const Bytes& bytes, std::string_view text) {
  const Bytes needle = Text(text);
  const auto found = std::find_end(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  EXPECT_NE(found, bytes.end()) << text;
  return static_cast<std::size_t>(found - bytes.begin());
}

const Bytes& Template() {
  static const Bytes bytes = ReadPluginFile(QUILLORA_TEMPLATE_PLUGIN).bytes;
  return bytes;
}

bool IsElf(const Bytes& file) { return KindOfFile(file) == PluginKind::kElf; }

// A plug-in written from template, which is read by the reader first, as pack reads it.
Bytes Write(const Bytes& templateFile, const Bytes& area, const PluginIdentity& identity) {
  return WritePlugin(ReadPluginBytes(templateFile, IsElf(templateFile) ? "t.so" : "t.dll"), area,
                     identity);
}

// The resource area of a plug-in file, as the reader finds it.
Bytes AreaOf(const Bytes& plugin) {
  const PluginFile file = ReadPluginBytes(plugin, "plugin");
  const auto area = file.Area();
  return {area.begin(), area.end()};
}

bool Contains(const Bytes& bytes, std::string_view text) {
  const Bytes needle = Text(text);
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

PluginIdentity Sample() {
  MakerTexts maker = DefaultMakerTexts();
  maker.companyName = "Example Studio";
  maker.legalCopyright = "Copyright (C) 2026 Example Studio \xC3\xA9";
  return MakePluginIdentity("Sample_7", "3.1.4.1", maker);
}

TEST(NameUuid, MatchesKnownDigestsAndVersionFiveUuids) {
  EXPECT_EQ(Hex(Sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Hex(Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Hex(Sha1(std::string(1000, 'a'))), "291e9a6c66994949b57ba5e650361e98fc36b1ba");
  // RFC 4122's DNS namespace, as Python's uuid.uuid5 gives it.
  EXPECT_EQ(NameUuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org"),
            "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_THROW((void)NameUuid("6ba7b810-9dad-11d1-80b4", "x"), std::invalid_argument);
  EXPECT_THROW((void)NameUuid("6ba7b810-9dad-11d1-80b4-00c04fd430cg", "x"), std::invalid_argument);
}

TEST(NameUuid, PluginGuidsAreStableAndDifferPerName) {
  EXPECT_EQ(PluginGuid("Brindleway_16"), PluginGuid("Brindleway_16"));
  EXPECT_NE(PluginGuid("Brindleway_16"), PluginGuid("Brindleway_17"));
  EXPECT_NE(PluginGuid("Brindleway_16"), PluginGuid("brindleway_16"));
}

// The message of a read past the end reads right whatever the field: one or several
// ("PE signature and file header"), one byte or many, the offset inline or trailing.
TEST(CheckedBytes, ReadsPastTheEndSayHowManyBytesWereNeeded) {
  const Bytes eight(8);
  const auto fail = [](const std::string& message) { throw std::runtime_error(message); };
  struct Case {
    OffsetWording wording;
    std::uint64_t offset, length;
    const char* what;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {OffsetWording::kInline, 0, 24, "PE signature and file header",
            "PE signature and file header at byte offset 0: 24 bytes needed, but the file ends "
            "at 8"},
           {OffsetWording::kInline, 8, 1, "e_machine",
            "e_machine at byte offset 8: 1 byte needed, but the file ends at 8"},
           {OffsetWording::kTrailing, 4, 16, "the section headers",
            "the section headers: 16 bytes needed, but the file ends at 8 (byte offset 4)"},
       }) {
    const CheckedBytes bytes(eight, fail, c.wording);
    try {
      bytes.Need(c.offset, c.length, c.what);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.expected);
    }
  }
  EXPECT_NO_THROW(CheckedBytes(eight, fail).Need(0, 8, "all of it"));
}

TEST(PluginIdentity, VersionTextsAreFourParts) {
  EXPECT_EQ(VersionParts("1.0.4.0"), (std::array<std::uint16_t, 4>{1, 0, 4, 0}));
  EXPECT_EQ(VersionParts("65535.0.12.7"), (std::array<std::uint16_t, 4>{65535, 0, 12, 7}));
  for (const char* bad : {"", "1.0.4", "1.0.4.0.0", "1.0.4.65536", "1..4.0", "a.b.c.d", "1.0.4.0 ",
                          "-1.0.0.0", "1.0.4.000001"}) {
    EXPECT_THROW((void)VersionParts(bad), IdentityError) << bad;
  }
}

TEST(PluginIdentity, IdentityFileKeysOverrideTheDefaults) {
  const MakerTexts texts =
      ParseIdentityFile(R"({"CompanyName": "Example Studio"})", "identity.json");
  MakerTexts expected = DefaultMakerTexts();
  expected.companyName = "Example Studio";
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(ParseIdentityFile("{}", "identity.json"), DefaultMakerTexts());
  // Written back, every key is stated, and reads to the same values.
  const std::string written = IdentityFileText(texts);
  EXPECT_NE(written.find("\"ProductName\": \"Quillora\""), std::string::npos);
  EXPECT_EQ(ParseIdentityFile(written, "identity.json"), texts);
}

TEST(PluginIdentity, BrokenIdentityFilesSayWhatIsWrong) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"{", "identity.json: not JSON"},
      {"[\"Quillora\"]", "expected a JSON object"},
      {R"({"Company": "x"})", "unknown key \"Company\""},
      {R"({"CompanyName": 7})", "\"CompanyName\" is not a string"},
      {R"({"LegalCopyright": "one\ntwo"})", "a line break or NUL at byte 3"},
      {R"({"ProductName": ")" + std::string(257, 'x') + "\"}", "257 bytes, at most 256"},
  };
  for (const auto& c : cases) {
    try {
      (void)ParseIdentityFile(c.text, "identity.json");
      ADD_FAILURE() << c.text;
    } catch (const IdentityError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

TEST(PluginWriter, WrittenPluginCarriesTheAreaAndIdentity) {
  const PluginIdentity identity = Sample();
  const Bytes area = Text("an area of a few bytes, not a real one");
  const Bytes plugin = Write(Template(), area, identity);
  EXPECT_EQ(AreaOf(plugin), area);

  const auto stated = ReadModuleIdentity(plugin);
  ASSERT_TRUE(stated.has_value());
  const bool elf = IsElf(Template());
  const std::string file = identity.name + std::string(elf ? ".so" : ".dll");
  const IdentityStrings expected =
      elf ? NoteStrings(identity, file) : VersionStrings(identity, file);
  EXPECT_EQ(stated->strings, expected);
  if (!elf) {
    EXPECT_EQ(stated->fileVersion, "3.1.4.1");
    EXPECT_EQ(stated->productVersion, "3.1.4.1");
    EXPECT_EQ(Get(plugin, Get(plugin, 0x3C, 4) + 24 + 64, 4), PeChecksum(plugin));
  }
  EXPECT_EQ(MakerTextsOf(stated->strings), identity.maker);
}

TEST(PluginWriter, APluginServesAsTemplateForAnyAreaSize) {
  const PluginIdentity identity = Sample();
  const Bytes large(200'000, std::byte{0x5A});
  const Bytes plugin = Write(Template(), large, identity);
  for (const Bytes& area : {Bytes{}, Text("small"), Bytes(300'001, std::byte{7})}) {
    const Bytes rewritten = Write(plugin, area, identity);
    EXPECT_EQ(AreaOf(rewritten), area) << area.size();
    EXPECT_EQ(ReadModuleIdentity(rewritten)->strings, ReadModuleIdentity(plugin)->strings);
  }
}

struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
  const char* message;
};

void ExpectRefused(const std::vector<Damage>& damages,
                   const std::function<void(const Bytes&)>& use) {
  for (const Damage& damage : damages) {
    Bytes file = Template();
    damage.apply(file);
    try {
      use(file);
      ADD_FAILURE() << damage.what << ": accepted";
    } catch (const plugin_format::PluginFileError& error) {
      EXPECT_NE(std::string(error.what()).find(damage.message), std::string::npos)
          << damage.what << ": " << error.what();
    }
  }
}

std::vector<Damage> ElfDamages() {
  const auto lastLoad = [](const Bytes& f) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < Get(f, 0x38, 2); ++i) {
      const std::size_t at = Get(f, 0x20, 8) + 56 * i;
      if (Get(f, at, 4) == 1) last = at;
    }
    return last;
  };
  return {
      {"cut header", [](Bytes& f) { f.resize(40); },
       "ELF header at byte offset 0: 64 bytes needed"},
      {"32-bit class", [](Bytes& f) { f[4] = std::byte{1}; }, "only 64-bit ELF (2) is read"},
      {"section table past the end", [](Bytes& f) { Set(f, 0x28, 0xFFFFFFFF, 8); },
       "the section header table at byte offset 4294967295: "},
      {"section table cut", [](Bytes& f) { f.resize(Get(f, 0x28, 8) + 10); },
       "the section header table at byte offset"},
      {"section entry size", [](Bytes& f) { Set(f, 0x3A, 40, 2); },
       "e_shentsize at byte offset 58 is 40, expected 64"},
      {"huge section count", [](Bytes& f) { Set(f, 0x3C, 0xFFFF, 2); },
       "e_shnum at byte offset 60 is 65535, more than 4096"},
      {"huge program count", [](Bytes& f) { Set(f, 0x38, 0xFFFF, 2); },
       "the program header table at byte offset 64: "},
      {"no area section",
       [](Bytes& f) { f[Find(f, ".quillora.resource_area") + 1] = std::byte{'X'}; },
       "no resource area: the file has neither the section .quillora.resource_area"},
      {"no note section",
       [](Bytes& f) { f[Find(f, ".note.quillora.identity") + 1] = std::byte{'X'}; },
       "no section .note.quillora.identity"},
      {"no PT_NOTE",
       [](Bytes& f) {
         for (std::size_t i = 0; i < Get(f, 0x38, 2); ++i) {
           const std::size_t at = Get(f, 0x20, 8) + 56 * i;
           if (Get(f, at, 4) == 4) Set(f, at, 0, 4);
         }
       },
       "no PT_NOTE over .note.quillora.identity"},
      {"segment larger in memory",
       [&](Bytes& f) { Set(f, lastLoad(f) + 40, Get(f, lastLoad(f) + 40, 8) + 64, 8); },
       "memory beyond its file bytes"},
      {"segment past the end", [&](Bytes& f) { Set(f, lastLoad(f) + 32, 1u << 30, 8); },
       "the loadable segment of program header"},
      {"program headers into the segment",
       [&](Bytes& f) {  // the table copied so that its last entry lies in the segment
         const std::size_t count = Get(f, 0x38, 2);
         const std::size_t from = Get(f, 0x20, 8);
         const std::size_t to = Get(f, lastLoad(f) + 8, 8) - 56 * (count - 1);
         const Bytes table(f.begin() + from, f.begin() + from + 56 * count);
         std::copy(table.begin(), table.end(), f.begin() + to);
         Set(f, 0x20, to, 8);
       },
       // the reader finds the table's copy where the area's byte count stood
       "the resource area at byte offset"},
      {"a DT_SONAME",  // the template's RUNPATH entry made a SONAME: a name the rewrite keeps
       [](Bytes& f) {
         const std::size_t table = Get(f, 0x28, 8);
         for (std::size_t i = 0; i < Get(f, 0x3C, 2); ++i) {
           const std::size_t header = table + 64 * i;
           if (Get(f, header + 4, 4) != 6) continue;  // SHT_DYNAMIC
           for (std::size_t at = Get(f, header + 0x18, 8); Get(f, at, 8) != 0; at += 16) {
             if (Get(f, at, 8) == 0x1D) Set(f, at, 14, 8);  // DT_RUNPATH -> DT_SONAME
           }
         }
       },
       "the file has a DT_SONAME"},
      {"loaded section after the segment",
       [](Bytes& f) {
         const std::size_t names = Get(f, 0x28, 8) + 64 * Get(f, 0x3E, 2);
         Set(f, names + 8, Get(f, names + 8, 8) | 2, 8);  // SHF_ALLOC on the name table
       },
       "only non-loaded data may follow it"},
  };
}

std::vector<Damage> PeDamages() {
  const auto header = [](const Bytes& f) { return static_cast<std::size_t>(Get(f, 0x3C, 4)) + 4; };
  const auto optional = [=](const Bytes& f) { return header(f) + 20; };
  const auto section = [=](const Bytes& f, std::string_view name) {
    const std::size_t table = optional(f) + Get(f, header(f) + 16, 2);
    for (std::size_t i = 0; i < Get(f, header(f) + 2, 2); ++i) {
      if (std::memcmp(&f[table + 40 * i], name.data(), name.size()) == 0) return table + 40 * i;
    }
    ADD_FAILURE() << "no section " << name;
    return table;
  };
  return {
      {"cut header", [](Bytes& f) { f.resize(30); },
       "DOS header at byte offset 0: 64 bytes needed"},
      {"e_lfanew past the end", [](Bytes& f) { Set(f, 0x3C, 0x7FFFFFF0, 4); },
       "PE signature and file header at byte offset 2147483632: "},
      {"32-bit machine", [=](Bytes& f) { Set(f, header(f), 0x14C, 2); }, "machine is not x86-64"},
      // Read as PE32, the data directories stand elsewhere: no resources are found.
      {"PE32", [=](Bytes& f) { Set(f, optional(f), 0x10B, 2); }, "no resource area"},
      {"symbol table", [=](Bytes& f) { Set(f, header(f) + 8, 0x1000, 4); },
       "the COFF string table at byte offset 4096: "},
      {"signed", [=](Bytes& f) { Set(f, optional(f) + 112 + 8 * 4 + 4, 0x100, 4); },
       "the file is signed"},
      {"resources elsewhere",
       [=](Bytes& f) { Set(f, optional(f) + 112 + 16, Get(f, optional(f) + 112 + 16, 4) + 16, 4); },
       "resource directory (level 1) at byte offset"},
      {"another section last", [=](Bytes& f) { f[section(f, ".reloc") + 4] = std::byte{'x'}; },
       "follows .rsrc; only .reloc may"},
      {"resources within the headers",
       [=](Bytes& f) { Set(f, section(f, ".rsrc") + 20, 0x100, 4); },
       "resource entry at level 1 points at data"},
      {"data after the sections", [](Bytes& f) { f.resize(f.size() + 512); },
       "data follows the last section"},
      {"huge section count", [=](Bytes& f) { Set(f, header(f) + 2, 200, 2); },
       "NumberOfSections at byte offset 134 is 200, more than 96"},
      {"file alignment", [=](Bytes& f) { Set(f, optional(f) + 36, 3, 4); }, "not a power of two"},
      {"section data past the end",
       [=](Bytes& f) { Set(f, section(f, ".reloc") + 20, 0x7FFFFFF0, 4); },
       "the file data of section .reloc at byte offset 2147483632: "},
  };
}

TEST(PluginWriter, DamagedTemplatesAreRefused) {
  const PluginIdentity identity = Sample();
  ExpectRefused(IsElf(Template()) ? ElfDamages() : PeDamages(),
                [&](const Bytes& file) { (void)Write(file, Text("area"), identity); });
  ExpectRefused(
      {{"neither kind", [](Bytes& f) { f[1] = std::byte{'X'}; }, "neither an ELF nor a PE file"}},
      [&](const Bytes& file) { (void)Write(file, Text("area"), identity); });
}

TEST(PluginWriter, AnAreaCountPastItsSectionIsRefused) {
  const Bytes plugin = Write(Template(), Text("the area"), Sample());
  Bytes damaged = plugin;
  if (IsElf(plugin)) {
    const std::size_t at = Find(damaged, "the area") - 8;  // the area's byte count
    ASSERT_EQ(Get(damaged, at, 8), 8u);
    Set(damaged, at, 1u << 20, 8);
    EXPECT_THROW((void)AreaOf(damaged), plugin_format::PluginFileError);
  } else {
    // The writer's layout of .rsrc: three levels of directories (128 bytes), the two data
    // entries (32), the area's name (46), padding to 8, the area. The first data entry
    // states the area's size.
    const std::size_t rsrc = Find(damaged, "the area") - 208;
    ASSERT_EQ(Get(damaged, rsrc + 128 + 4, 4), 8u);
    Set(damaged, rsrc + 128 + 4, 1u << 20, 4);
    EXPECT_THROW((void)AreaOf(damaged), plugin_format::PluginFileError);
  }
}

// Every field that names the module names the new one: nothing of the template's name
// is left anywhere in the file, also for a name longer than the template's and for a
// plug-in that serves as the template of another.
TEST(PluginWriter, NothingOfTheTemplatesNameRemains) {
  const std::string templateName = std::filesystem::path(QUILLORA_TEMPLATE_PLUGIN).stem().string();
  ASSERT_TRUE(Contains(Template(), templateName));
  const bool elf = IsElf(Template());
  const std::string extension = elf ? ".so" : ".dll";
  const std::string longName(64, 'L');
  Bytes previous;
  std::string previousName;
  for (const std::string& name : {std::string("Quill_Sample"), longName}) {
    const PluginIdentity identity = MakePluginIdentity(name, "2.0.0.1", DefaultMakerTexts());
    const Bytes& from = previous.empty() ? Template() : previous;
    const Bytes plugin = Write(from, Text("the area"), identity);
    EXPECT_FALSE(Contains(plugin, templateName)) << name;
    if (!previousName.empty()) {
      EXPECT_FALSE(Contains(plugin, previousName + extension)) << name;
    }

    const PluginFile file = ReadPluginBytes(plugin, name + extension);
    ASSERT_TRUE(file.Identity().has_value());
    EXPECT_EQ(*file.Identity()->Find("InternalName"), name + extension);
    EXPECT_EQ(*file.Identity()->Find("OriginalFilename"), name + extension);
    EXPECT_EQ(AreaOf(plugin), Text("the area"));
    if (!elf) {
      EXPECT_EQ(file.pe->exportName, name + extension);
      EXPECT_EQ(file.pe->storedChecksum, file.pe->computedChecksum);
    }
    previous = plugin;
    previousName = name;
  }
}

// The PE section table entry of the section name.
std::size_t PeSectionEntry(const Bytes& f, std::string_view name) {
  const std::size_t header = static_cast<std::size_t>(Get(f, 0x3C, 4)) + 4;
  const std::size_t table = header + 20 + Get(f, header + 16, 2);
  for (std::size_t i = 0; i < Get(f, header + 2, 2); ++i) {
    if (std::memcmp(&f[table + 40 * i], name.data(), name.size()) == 0) return table + 40 * i;
  }
  ADD_FAILURE() << "no section " << name;
  return table;
}

// The ELF section header of the section name.
std::size_t ElfSectionHeader(const Bytes& f, std::string_view name) {
  const std::size_t table = Get(f, 0x28, 8);
  const std::size_t names = Get(f, table + 64 * Get(f, 0x3E, 2) + 0x18, 8);
  for (std::size_t i = 0; i < Get(f, 0x3C, 2); ++i) {
    const std::size_t at = table + 64 * i;
    const char* text = reinterpret_cast<const char*>(&f[names + Get(f, at, 4)]);
    if (std::string_view(text) == name) return at;
  }
  ADD_FAILURE() << "no section " << name;
  return table;
}

// Damaged plug-ins, judged by the one reader (which info, verify, export, unpack and play
// use) and by the writer given them as a template: both refuse or both accept, and what
// is accepted gives its area back. The PE cases are the files that unpack once judged
// otherwise than info and verify.
TEST(PluginFile, TheReaderAndTheWriterJudgeDamagedFilesAlike) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* refusal;  // nullptr: accepted
  };
  const auto coff = [](const Bytes& f) { return static_cast<std::size_t>(Get(f, 0x3C, 4)) + 4; };
  const auto optional = [=](const Bytes& f) { return coff(f) + 20; };
  const std::vector<Case> peCases = {
      {"cut inside the COFF tables",
       [=](Bytes& f) {  // one symbol and the string table's size, cut off
         Set(f, coff(f) + 8, f.size() - 20, 4);
         Set(f, coff(f) + 12, 1, 4);
       },
       "the COFF symbol table at byte offset"},
      {"a symbol table past the end", [=](Bytes& f) { Set(f, coff(f) + 8, 0xFFFFFF00u, 4); },
       "the COFF symbol table at byte offset 4294967040: "},
      {"the export directory outside every section",
       [=](Bytes& f) { Set(f, optional(f) + 112, 0x7FFF0000u, 4); }, "export directory"},
      {"the export directory's Name outside every section",
       [=](Bytes& f) {
         const std::size_t edata = PeSectionEntry(f, ".edata");
         const std::size_t at =
             Get(f, edata + 20, 4) + (Get(f, optional(f) + 112, 4) - Get(f, edata + 12, 4));
         Set(f, at + 12, 0x7FFF0000u, 4);
       },
       "the export directory's Name"},
      {"a .rsrc VirtualSize of 0", [](Bytes& f) { Set(f, PeSectionEntry(f, ".rsrc") + 8, 0, 4); },
       nullptr},
  };
  const std::vector<Case> elfCases = {
      {"cut inside the section header table", [](Bytes& f) { f.resize(Get(f, 0x28, 8) + 100); },
       "the section header table at byte offset"},
      {".dynsym past the end",
       [](Bytes& f) { Set(f, ElfSectionHeader(f, ".dynsym") + 0x18, 0xFFFFFF00u, 8); },
       "section .dynsym at byte offset 4294967040: "},
      // Entries are read at their fixed ELF64 size; the stated one is not used.
      {"a symbol table entry size of 0",
       [](Bytes& f) { Set(f, ElfSectionHeader(f, ".dynsym") + 0x38, 0, 8); }, nullptr},
  };
  const Bytes plugin = Write(Template(), Text("the area"), Sample());
  for (const Case& c : IsElf(plugin) ? elfCases : peCases) {
    Bytes damaged = plugin;
    c.damage(damaged);
    std::string readerSays;
    std::string writerSays;
    try {
      EXPECT_EQ(AreaOf(damaged), Text("the area")) << c.what;
    } catch (const PluginFileError& error) {
      readerSays = error.what();
    }
    try {
      const Bytes rewritten = Write(damaged, Text("another area"), Sample());
      EXPECT_EQ(AreaOf(rewritten), Text("another area")) << c.what;
    } catch (const PluginFileError& error) {
      writerSays = error.what();
    }
    if (c.refusal == nullptr) {
      EXPECT_EQ(readerSays, "") << c.what;
      EXPECT_EQ(writerSays, "") << c.what;
    } else {
      EXPECT_NE(readerSays.find(c.refusal), std::string::npos) << c.what << ": " << readerSays;
      EXPECT_NE(writerSays.find(c.refusal), std::string::npos) << c.what << ": " << writerSays;
    }
  }
}

}  // namespace
}  // namespace quillora::plugin_format
