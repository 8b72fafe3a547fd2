#include "plugin_format/pe_plugin.h"

#include <algorithm>
#include <optional>
#include <string>

#include "plugin_format/pe_image.h"
#include "plugin_format/file_bytes.h"
#include "plugin_format/version_block.h"

namespace quillora::plugin_format {
namespace {

namespace pe = plugin_format::pe;
using pe::kMaxSections;
using pe::Section;

constexpr std::uint32_t kRtRcdata = 10;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kSubdirectory = pe::kSubdirectoryFlag;
constexpr std::uint32_t kNamedEntry = pe::kNameIsStringFlag;
constexpr std::size_t kMaxDirectoryEntries = 4096;

struct PeLayout {
  std::uint64_t optionalAt = 0;
  std::uint32_t sectionAlignment = 0;
  std::uint32_t fileAlignment = 0;
  std::vector<Section> sections;
  std::size_t resources = 0;               // index of .rsrc
  std::optional<std::size_t> relocations;  // index of .reloc, the one section after it
};

std::uint64_t DirectoryAt(const PeLayout& layout, int index) {
  return layout.optionalAt + 112 + 8 * index;
}

// The headers and the section table of any PE32+ x86-64 file, each field checked, and
// the section that holds the resource directory.
PeLayout ReadSections(const plugin_format::CheckedBytes& file) {
  file.Need(0, 64, "DOS header");
  if (file.U16(0, "MZ") != 0x5A4D) FailAt(0, "not a PE file (no MZ)");
  const std::uint32_t peAt = file.U32(0x3C, "e_lfanew");
  if (file.U32(peAt, "PE signature") != 0x00004550) FailAt(peAt, "no PE signature");
  const std::uint64_t coff = peAt + 4;
  if (file.U16(coff, "Machine") != 0x8664) FailAt(coff, "machine is not x86-64 (0x8664)");
  const std::uint16_t sectionCount = file.U16(coff + 2, "NumberOfSections");
  const std::uint16_t optionalSize = file.U16(coff + 16, "SizeOfOptionalHeader");
  PeLayout layout;
  layout.optionalAt = coff + 20;
  file.Need(layout.optionalAt, optionalSize, "optional header");
  if (file.U16(layout.optionalAt, "optional header magic") != 0x20B)
    FailAt(layout.optionalAt, "not PE32+ (magic 0x20b)");
  if (optionalSize < 112 + 16 * 8 || file.U32(layout.optionalAt + 108, "NumberOfRvaAndSizes") < 6) {
    FailAt(layout.optionalAt, "the optional header has no base relocation directory entry");
  }
  layout.sectionAlignment = file.U32(layout.optionalAt + 32, "SectionAlignment");
  layout.fileAlignment = file.U32(layout.optionalAt + 36, "FileAlignment");
  const auto power = [](std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; };
  if (!power(layout.fileAlignment) || !power(layout.sectionAlignment) ||
      layout.fileAlignment > 0x10000 || layout.sectionAlignment < layout.fileAlignment) {
    FailAt(layout.optionalAt + 32, "section or file alignment is not a power of two");
  }
  if (sectionCount == 0 || sectionCount > kMaxSections) {
    FailAt(coff + 2, "NumberOfSections " + std::to_string(sectionCount) + ", expected 1 to " +
                         std::to_string(kMaxSections));
  }
  const std::uint64_t tableAt = layout.optionalAt + optionalSize;
  file.Need(tableAt, std::uint64_t{sectionCount} * pe::kSectionEntrySize, "section table");
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = tableAt + i * pe::kSectionEntrySize;
    const Section section = pe::ReadSectionEntry(file, at);
    const std::string& name = section.name;
    file.Need(section.rawAt, section.rawSize, "the data of section " + name);
    if (!layout.sections.empty() &&
        section.virtualAddress <= layout.sections.back().virtualAddress) {
      FailAt(at, "section " + name + " is not in address order");
    }
    layout.sections.push_back(section);
  }

  const std::uint32_t resourceRva = file.U32(DirectoryAt(layout, 2), "resource directory RVA");
  const auto found =
      std::find_if(layout.sections.begin(), layout.sections.end(),
                   [&](const Section& s) { return s.virtualAddress == resourceRva; });
  if (resourceRva == 0 || found == layout.sections.end() || found->name != ".rsrc") {
    FailAt(DirectoryAt(layout, 2), "the resource directory does not start a section .rsrc");
  }
  layout.resources = static_cast<std::size_t>(found - layout.sections.begin());
  return layout;
}

// ReadSections, and the layout a template must have: .rsrc last but for .reloc, nothing
// after them, no symbol table, no signature.
PeLayout ReadTemplateLayout(const plugin_format::CheckedBytes& file) {
  PeLayout layout = ReadSections(file);
  const std::uint64_t coff = file.U32(0x3C, "e_lfanew") + 4;
  if (file.U32(coff + 8, "PointerToSymbolTable") != 0) {
    FailAt(coff + 8,
           "the file has a COFF symbol table after its sections; a template is linked stripped");
  }
  if (file.U32(DirectoryAt(layout, 4) + 4, "certificate table size") != 0) {
    FailAt(DirectoryAt(layout, 4), "the file is signed; a template is unsigned");
  }
  const std::uint32_t relocationRva =
      file.U32(DirectoryAt(layout, 5), "base relocation directory RVA");
  const auto found = layout.sections.begin() + static_cast<std::ptrdiff_t>(layout.resources);
  const std::uint64_t tableEnd = layout.optionalAt + file.U16(coff + 16, "SizeOfOptionalHeader") +
                                 pe::kSectionEntrySize * std::uint64_t{layout.sections.size()};
  if (found->rawAt < tableEnd) {
    FailAt(found->headerAt, ".rsrc's data starts within the headers");
  }
  const std::size_t after = layout.sections.size() - 1 - layout.resources;
  if (after > 1) FailAt(found->headerAt, "more than one section follows .rsrc");
  if (after == 1) {
    const Section& next = layout.sections.back();
    if (next.name != ".reloc" || next.virtualAddress != relocationRva) {
      FailAt(next.headerAt, "section " + next.name + " follows .rsrc; only .reloc may");
    }
    if (next.rawAt != found->rawAt + found->rawSize)
      FailAt(next.headerAt, ".reloc's data does not follow .rsrc's");
    layout.relocations = layout.sections.size() - 1;
  }
  const Section& last = layout.sections.back();
  for (const Section& section : layout.sections) {
    if (&section != &last && &section != &*found && section.rawSize != 0 &&
        section.rawAt + section.rawSize > found->rawAt) {
      FailAt(section.headerAt, "the data of section " + section.name + " lies after .rsrc's");
    }
  }
  if (std::uint64_t{last.rawAt} + last.rawSize != file.Size()) {
    FailAt(std::uint64_t{last.rawAt} + last.rawSize,
           "data follows the last section; a template ends with it");
  }
  return layout;
}

// ---- The resource section -------------------------------------------------------------

struct ResourceItem {
  std::uint32_t type = 0;
  std::u16string name;   // a named resource, or
  std::uint32_t id = 0;  // one with a number
  std::span<const std::byte> data;
};

// Types in ascending order, one resource each, language neutral: directories first
// (root, types, names, languages), then the data entries, the name strings, the data.
std::vector<std::byte> ResourceSection(std::uint32_t sectionRva,
                                       const std::vector<ResourceItem>& items) {
  const std::size_t count = items.size();
  const std::uint32_t directory = 16;
  const std::uint32_t rootSize = directory + 8 * static_cast<std::uint32_t>(count);
  const std::uint32_t leafDirectory = directory + 8;  // one entry
  const std::uint32_t namesAt = rootSize;
  const std::uint32_t languagesAt = namesAt + leafDirectory * static_cast<std::uint32_t>(count);
  const std::uint32_t dataEntriesAt =
      languagesAt + leafDirectory * static_cast<std::uint32_t>(count);
  std::uint32_t stringsAt = dataEntriesAt + 16 * static_cast<std::uint32_t>(count);

  std::vector<std::byte> out;
  const auto header = [&](std::uint16_t named, std::uint16_t numbered) {
    Append(out, 0, 4);
    Append(out, 0, 4);
    Append(out, 0, 4);
    Append(out, named, 2);
    Append(out, numbered, 2);
  };
  header(0, static_cast<std::uint16_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    Append(out, items[i].type, 4);
    Append(out, kSubdirectory | (namesAt + leafDirectory * static_cast<std::uint32_t>(i)), 4);
  }
  std::vector<std::uint32_t> stringOffsets;
  std::uint32_t stringAt = stringsAt;
  for (std::size_t i = 0; i < count; ++i) {
    const bool named = !items[i].name.empty();
    header(named ? 1 : 0, named ? 0 : 1);
    Append(out, named ? (kNamedEntry | stringAt) : items[i].id, 4);
    Append(out, kSubdirectory | (languagesAt + leafDirectory * static_cast<std::uint32_t>(i)), 4);
    stringOffsets.push_back(stringAt);
    if (named) stringAt += 2 + 2 * static_cast<std::uint32_t>(items[i].name.size());
  }
  for (std::size_t i = 0; i < count; ++i) {
    header(0, 1);
    Append(out, 0, 4);  // language neutral
    Append(out, dataEntriesAt + 16 * static_cast<std::uint32_t>(i), 4);
  }
  const std::uint32_t dataAt = static_cast<std::uint32_t>(AlignUp(stringAt, 8));
  std::uint32_t at = dataAt;
  for (const ResourceItem& item : items) {
    Append(out, sectionRva + at, 4);
    Append(out, item.data.size(), 4);
    Append(out, 0, 4);
    Append(out, 0, 4);
    at = static_cast<std::uint32_t>(AlignUp(at + item.data.size(), 8));
  }
  for (const ResourceItem& item : items) {
    if (item.name.empty()) continue;
    Append(out, item.name.size(), 2);
    for (char16_t unit : item.name) Append(out, unit, 2);
  }
  PadTo(out, 8);
  for (const ResourceItem& item : items) {
    AppendBytes(out, item.data);
    PadTo(out, 8);
  }
  return out;
}

// ---- Reading the area back --------------------------------------------------------------

struct Directory {
  std::uint64_t at = 0;
  std::uint32_t named = 0;
  std::uint32_t count = 0;
};

}  // namespace

std::uint32_t PeChecksum(std::span<const std::byte> bytes) {
  const plugin_format::CheckedBytes file = CheckedFile(bytes);
  const std::uint32_t peAt = file.U32(0x3C, "e_lfanew");
  const std::uint64_t field = std::uint64_t{peAt} + 24 + 64;
  file.Need(field, 4, "CheckSum");
  return pe::ComputeChecksum(bytes, field);
}

void SetPeChecksum(std::vector<std::byte>& bytes) {
  const std::uint32_t checksum = PeChecksum(bytes);
  const std::uint32_t peAt = CheckedFile(bytes).U32(0x3C, "e_lfanew");
  Put(bytes, std::uint64_t{peAt} + 24 + 64, checksum, 4);
}

std::vector<std::byte> WritePePlugin(std::span<const std::byte> templateFile,
                                     std::span<const std::byte> area,
                                     const PluginIdentity& identity) {
  const plugin_format::CheckedBytes file = CheckedFile(templateFile);
  const PeLayout layout = ReadTemplateLayout(file);
  const Section& resources = layout.sections[layout.resources];

  const std::vector<std::byte> version = VersionBlock(identity, identity.name + ".dll");
  const std::vector<ResourceItem> items = {{kRtRcdata, kAreaResourceNameUtf16, 0, area},
                                           {kRtVersion, u"", 1, version}};
  const std::vector<std::byte> section = ResourceSection(resources.virtualAddress, items);
  if (section.size() > 0x7FFFFFFFu)
    throw PluginFileError("the resource area is too large for a PE file");
  const auto sectionSize = static_cast<std::uint32_t>(section.size());
  const auto rawSize = static_cast<std::uint32_t>(AlignUp(sectionSize, layout.fileAlignment));

  std::vector<std::byte> out(templateFile.begin(), templateFile.begin() + resources.rawAt);
  AppendBytes(out, section);
  out.resize(std::uint64_t{resources.rawAt} + rawSize, std::byte{0});
  Put(out, resources.headerAt + 8, sectionSize, 4);
  Put(out, resources.headerAt + 16, rawSize, 4);
  Put(out, DirectoryAt(layout, 2) + 4, sectionSize, 4);

  std::uint64_t imageEnd = std::uint64_t{resources.virtualAddress} + sectionSize;
  if (layout.relocations.has_value()) {
    const Section& relocations = layout.sections[*layout.relocations];
    const auto address = static_cast<std::uint32_t>(AlignUp(imageEnd, layout.sectionAlignment));
    Put(out, relocations.headerAt + 12, address, 4);
    Put(out, relocations.headerAt + 20, out.size(), 4);
    Put(out, DirectoryAt(layout, 5), address, 4);
    AppendBytes(out, file.Span(relocations.rawAt, relocations.rawSize, ".reloc"));
    imageEnd = std::uint64_t{address} + std::max(relocations.virtualSize, relocations.rawSize);
  }
  if (out.size() > 0xFFFFFFFFu)
    throw PluginFileError("the resource area is too large for a PE file");
  Put(out, layout.optionalAt + 56, AlignUp(imageEnd, layout.sectionAlignment), 4);
  const std::uint32_t initialized = file.U32(layout.optionalAt + 8, "SizeOfInitializedData");
  Put(out, layout.optionalAt + 8, initialized - resources.rawSize + rawSize, 4);
  SetPeChecksum(out);
  return out;
}

std::span<const std::byte> PeResourceArea(std::span<const std::byte> bytes) {
  const plugin_format::CheckedBytes file = CheckedFile(bytes);
  const PeLayout layout = ReadSections(file);
  const Section& resources = layout.sections[layout.resources];
  const std::uint64_t base = resources.rawAt;
  const std::uint64_t size = std::min(resources.rawSize, resources.virtualSize);

  const auto directory = [&](std::uint32_t offset, int level) {
    if (offset > size || size - offset < 16)
      FailAt(base + offset,
             "resource directory (level " + std::to_string(level) + ") runs past .rsrc");
    Directory result{base + offset, file.U16(base + offset + 12, "named entries"), 0};
    result.count = result.named + file.U16(base + offset + 14, "numbered entries");
    if (result.count > kMaxDirectoryEntries ||
        std::uint64_t{result.count} * 8 > size - offset - 16) {
      FailAt(base + offset, "resource directory (level " + std::to_string(level) +
                                ") has more entries than .rsrc holds");
    }
    return result;
  };
  const auto entryName = [&](const Directory& dir, std::uint32_t i) {
    return file.U32(dir.at + 16 + 8 * i, "entry name");
  };
  const auto entryTarget = [&](const Directory& dir, std::uint32_t i) {
    return file.U32(dir.at + 16 + 8 * i + 4, "entry offset");
  };
  const auto subdirectory = [&](std::uint32_t target, int level) {
    if ((target & kSubdirectory) == 0)
      FailAt(base, "resource entry at level " + std::to_string(level) +
                       " points at data, expected a directory");
    return directory(target & ~kSubdirectory, level + 1);
  };
  const auto isAreaName = [&](std::uint32_t name) {
    if ((name & kNamedEntry) == 0) return false;
    const std::uint32_t at = name & ~kNamedEntry;
    if (at > size || size - at < 2) FailAt(base + at, "resource name runs past .rsrc");
    const std::uint16_t length = file.U16(base + at, "name length");
    if (length != std::char_traits<char16_t>::length(kAreaResourceNameUtf16)) return false;
    if (size - at - 2 < 2u * length) FailAt(base + at, "resource name runs past .rsrc");
    for (std::uint16_t k = 0; k < length; ++k) {
      if (file.U16(base + at + 2 + 2 * k, "name") != kAreaResourceNameUtf16[k]) return false;
    }
    return true;
  };

  const Directory root = directory(0, 1);
  for (std::uint32_t i = 0; i < root.count; ++i) {
    if (entryName(root, i) != kRtRcdata) continue;
    const Directory names = subdirectory(entryTarget(root, i), 1);
    for (std::uint32_t k = 0; k < names.count; ++k) {
      if (!isAreaName(entryName(names, k))) continue;
      const Directory languages = subdirectory(entryTarget(names, k), 2);
      if (languages.count == 0) FailAt(languages.at, "the area resource has no language entry");
      const std::uint32_t dataEntry = entryTarget(languages, 0);
      if ((dataEntry & kSubdirectory) != 0 || dataEntry > size || size - dataEntry < 16) {
        FailAt(languages.at, "the area resource's data entry is not within .rsrc");
      }
      const std::uint32_t rva = file.U32(base + dataEntry, "area RVA");
      const std::uint32_t length = file.U32(base + dataEntry + 4, "area size");
      if (rva < resources.virtualAddress || rva - resources.virtualAddress > size ||
          length > size - (rva - resources.virtualAddress)) {
        FailAt(base + dataEntry, "the area resource (RVA " + std::to_string(rva) + ", " +
                                     std::to_string(length) + " bytes) lies outside .rsrc");
      }
      return file.Span(base + (rva - resources.virtualAddress), length, "the resource area");
    }
  }
  FailAt(base, "no RCDATA resource QUILLORA_RESOURCE_AREA");
}

}  // namespace quillora::plugin_format
