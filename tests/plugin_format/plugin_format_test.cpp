// The plug-in writer: name-based Guids, the identity file, and writing a plug-in from
// the build's own template (the .so in Linux builds, the .dll in the Windows build),
// read back by the identity reader; then templates damaged one way each, which must be
// refused with a message that says what and where.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugin_format/module_identity.h"
#include "plugin_format/elf_plugin.h"
#include "plugin_format/name_uuid.h"
#include "plugin_format/pe_plugin.h"
#include "plugin_format/plugin_kind.h"
#include "plugin_format/plugin_identity.h"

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
  static const Bytes bytes = ReadModuleFile(QUILLORA_TEMPLATE_PLUGIN);
  return bytes;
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
  const Bytes plugin = WritePlugin(Template(), area, identity);
  const auto read = PluginResourceArea(plugin);
  EXPECT_TRUE(std::equal(read.begin(), read.end(), area.begin(), area.end()));

  const auto stated = ReadModuleIdentity(plugin);
  ASSERT_TRUE(stated.has_value());
  const bool elf = KindOfFile(Template()) == PluginKind::kElf;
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
  const Bytes plugin = WritePlugin(Template(), large, identity);
  for (const Bytes& area : {Bytes{}, Text("small"), Bytes(300'001, std::byte{7})}) {
    const Bytes rewritten = WritePlugin(plugin, area, identity);
    const auto read = PluginResourceArea(rewritten);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), area.begin(), area.end())) << area.size();
    EXPECT_EQ(ReadModuleIdentity(rewritten)->strings,
              ReadModuleIdentity(plugin)->strings);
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
      {"cut header", [](Bytes& f) { f.resize(40); }, "ELF header needs 64 bytes"},
      {"32-bit class", [](Bytes& f) { f[4] = std::byte{1}; }, "not a 64-bit little-endian"},
      {"section table past the end", [](Bytes& f) { Set(f, 0x28, 0xFFFFFFFF, 8); },
       "the section header table needs"},
      {"section table cut", [](Bytes& f) { f.resize(Get(f, 0x28, 8) + 10); },
       "the section header table needs"},
      {"section entry size", [](Bytes& f) { Set(f, 0x3A, 40, 2); }, "e_shentsize 40, expected 64"},
      {"huge section count", [](Bytes& f) { Set(f, 0x3C, 0xFFFF, 2); },
       "e_shnum 65535, expected 1 to 4096"},
      {"huge program count", [](Bytes& f) { Set(f, 0x38, 0xFFFF, 2); },
       "program headers, too many"},
      {"no area section",
       [](Bytes& f) { f[Find(f, ".quillora.resource_area") + 1] = std::byte{'X'}; },
       "no section .quillora.resource_area"},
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
       "the last loadable segment needs"},
      {"program headers into the segment",
       [&](Bytes& f) {  // the table copied so that its last entry lies in the segment
         const std::size_t count = Get(f, 0x38, 2);
         const std::size_t from = Get(f, 0x20, 8);
         const std::size_t to = Get(f, lastLoad(f) + 8, 8) - 56 * (count - 1);
         const Bytes table(f.begin() + from, f.begin() + from + 56 * count);
         std::copy(table.begin(), table.end(), f.begin() + to);
         Set(f, 0x20, to, 8);
       },
       "the program header table reaches into the area segment"},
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
      {"cut header", [](Bytes& f) { f.resize(30); }, "DOS header needs 64 bytes"},
      {"e_lfanew past the end", [](Bytes& f) { Set(f, 0x3C, 0x7FFFFFF0, 4); },
       "PE signature needs"},
      {"32-bit machine", [=](Bytes& f) { Set(f, header(f), 0x14C, 2); }, "machine is not x86-64"},
      {"PE32", [=](Bytes& f) { Set(f, optional(f), 0x10B, 2); }, "not PE32+"},
      {"symbol table", [=](Bytes& f) { Set(f, header(f) + 8, 0x1000, 4); }, "COFF symbol table"},
      {"signed", [=](Bytes& f) { Set(f, optional(f) + 112 + 8 * 4 + 4, 0x100, 4); },
       "the file is signed"},
      {"resources elsewhere",
       [=](Bytes& f) { Set(f, optional(f) + 112 + 16, Get(f, optional(f) + 112 + 16, 4) + 16, 4); },
       "does not start a section .rsrc"},
      {"another section last", [=](Bytes& f) { f[section(f, ".reloc") + 4] = std::byte{'x'}; },
       "follows .rsrc; only .reloc may"},
      {"resources within the headers",
       [=](Bytes& f) { Set(f, section(f, ".rsrc") + 20, 0x100, 4); },
       ".rsrc's data starts within the headers"},
      {"data after the sections", [](Bytes& f) { f.resize(f.size() + 512); },
       "data follows the last section"},
      {"huge section count", [=](Bytes& f) { Set(f, header(f) + 2, 200, 2); },
       "NumberOfSections 200"},
      {"file alignment", [=](Bytes& f) { Set(f, optional(f) + 36, 3, 4); }, "not a power of two"},
      {"section data past the end",
       [=](Bytes& f) { Set(f, section(f, ".reloc") + 20, 0x7FFFFFF0, 4); },
       "the data of section .reloc needs"},
  };
}

TEST(PluginWriter, DamagedTemplatesAreRefused) {
  const PluginIdentity identity = Sample();
  const bool elf = KindOfFile(Template()) == PluginKind::kElf;
  ExpectRefused(elf ? ElfDamages() : PeDamages(),
                [&](const Bytes& file) { (void)WritePlugin(file, Text("area"), identity); });
  ExpectRefused(
      {{"neither kind", [](Bytes& f) { f[1] = std::byte{'X'}; }, "neither an ELF nor a PE file"}},
      [&](const Bytes& file) { (void)WritePlugin(file, Text("area"), identity); });
}

TEST(PluginWriter, AnAreaCountPastItsSectionIsRefused) {
  const Bytes plugin = WritePlugin(Template(), Text("the area"), Sample());
  Bytes damaged = plugin;
  if (KindOfFile(plugin) == PluginKind::kElf) {
    const std::size_t at = Find(damaged, "the area") - 8;  // the area's byte count
    ASSERT_EQ(Get(damaged, at, 8), 8u);
    Set(damaged, at, 1u << 20, 8);
    EXPECT_THROW((void)ElfResourceArea(damaged), plugin_format::PluginFileError);
  } else {
    // The writer's layout of .rsrc: three levels of directories (128 bytes), the two data
    // entries (32), the area's name (46), padding to 8, the area. The first data entry
    // states the area's size.
    const std::size_t rsrc = Find(damaged, "the area") - 208;
    ASSERT_EQ(Get(damaged, rsrc + 128 + 4, 4), 8u);
    Set(damaged, rsrc + 128 + 4, 1u << 20, 4);
    EXPECT_THROW((void)PeResourceArea(damaged), plugin_format::PluginFileError);
  }
}

}  // namespace
}  // namespace quillora::plugin_format
