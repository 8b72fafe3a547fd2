/*
 * Builds a plug-in DLL from a template by replacing its .rsrc section. ReadTemplateLayout first
 * refuses any template whose layout the rewrite could not keep consistent, and ReadExportName
 * finds the module name to replace. ResourceSection then lays out the new resources for the
 * section's unchanged address. WritePePlugin copies the template up to .rsrc, appends the new
 * section and the moved .reloc, and patches the headers in the copy. The checksum covers all of
 * that, so it is set last.
 */
#include "plugin_format/pe_plugin.h"

#include <algorithm>
#include <optional>
#include <string>

#include "plugin_format/file_bytes.h"
#include "plugin_format/format_names.h"
#include "plugin_format/pe_image.h"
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

// What the rewrite needs from the template's headers. ReadSections fills all but relocations,
// which ReadTemplateLayout sets once it has checked that section's place.
struct PeLayout {
  std::uint64_t optionalAt = 0;
  std::uint32_t sectionAlignment = 0;
  std::uint32_t fileAlignment = 0;
  std::vector<Section> sections;
  std::size_t resources = 0;               // index of .rsrc
  std::optional<std::size_t> relocations;  // index of .reloc, the one section after it
  pe::DataDirectory exportDirectory;
};

// File offset of a data directory entry, an RVA and then a size, hence the + 4 at callers that
// want the size. The 112 holds for PE32+ alone, which ReadSections enforces; entry 2 lies at
// optionalAt + 128.
std::uint64_t DirectoryAt(const PeLayout& layout, int index) {
  return layout.optionalAt + 112 + 8 * index;
}

// The template's headers and section table as the plug-in file reader reads them
// (pe::ReadHeaders), and what a template needs of them: x86-64, PE32+, the directories up
// to the base relocations, powers of two for the alignments, sections in address order,
// and the resource directory starting a section .rsrc.
PeLayout ReadSections(const plugin_format::CheckedBytes& file) {
  const pe::Headers headers = pe::ReadHeaders(file);
  const std::uint64_t coff = headers.peAt + 4;
  if (headers.machine != 0x8664) FailAt(coff, "machine is not x86-64 (0x8664)");
  PeLayout layout;
  layout.optionalAt = headers.optionalAt;
  if (headers.magic != 0x20B) FailAt(layout.optionalAt, "not PE32+ (magic 0x20b)");
  // Six entries reach index 5, the base relocations, so later DirectoryAt calls for 0, 2, 4 and 5
  // refer to entries that exist.
  if (headers.directories.size() < 6) {
    FailAt(layout.optionalAt, "the optional header has no base relocation directory entry");
  }
  layout.sectionAlignment = file.U32(layout.optionalAt + 32, "SectionAlignment");
  layout.fileAlignment = file.U32(layout.optionalAt + 36, "FileAlignment");
  // A power of two shares no bit with its predecessor: 0x200 & 0x1FF is 0. Zero would pass that
  // test too and is excluded by itself.
  const auto power = [](std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; };
  if (!power(layout.fileAlignment) || !power(layout.sectionAlignment) ||
      layout.fileAlignment > 0x10000 || layout.sectionAlignment < layout.fileAlignment) {
    FailAt(layout.optionalAt + 32, "section or file alignment is not a power of two");
  }
  if (headers.sections.empty())
    FailAt(coff + 2, "NumberOfSections 0, expected 1 to " + std::to_string(kMaxSections));
  for (const Section& section : headers.sections) {
    // Strictly ascending, so two sections at one address are refused as well. The order makes
    // "after .rsrc" a matter of index in the checks that follow.
    if (!layout.sections.empty() &&
        section.virtualAddress <= layout.sections.back().virtualAddress) {
      FailAt(section.headerAt, "section " + section.name + " is not in address order");
    }
    layout.sections.push_back(section);
  }
  layout.exportDirectory = headers.Directory(pe::kExportDirectory);
  // The section is looked up by the directory's address and only then checked by name; a section
  // merely called .rsrc is not enough.
  const std::uint32_t resourceRva = headers.Directory(pe::kResourceDirectory).address;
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
  // First byte behind the section table. With .rsrc's data at or after it, all header fields the
  // rewrite patches lie in the part of the template it copies.
  const std::uint64_t tableEnd = layout.optionalAt + file.U16(coff + 16, "SizeOfOptionalHeader") +
                                 pe::kSectionEntrySize * std::uint64_t{layout.sections.size()};
  if (found->rawAt < tableEnd) {
    FailAt(found->headerAt, ".rsrc's data starts within the headers");
  }
  // With six sections and .rsrc at index 4, after is 6 - 1 - 4 = 1.
  const std::size_t after = layout.sections.size() - 1 - layout.resources;
  if (after > 1) FailAt(found->headerAt, "more than one section follows .rsrc");
  if (after == 1) {
    // .reloc is the one section the rewrite can move, because it also updates the directory entry
    // that locates it. That entry must therefore point at the section's very start.
    const Section& next = layout.sections.back();
    if (next.name != ".reloc" || next.virtualAddress != relocationRva) {
      FailAt(next.headerAt, "section " + next.name + " follows .rsrc; only .reloc may");
    }
    if (next.rawAt != found->rawAt + found->rawSize)
      FailAt(next.headerAt, ".reloc's data does not follow .rsrc's");
    layout.relocations = layout.sections.size() - 1;
  }
  const Section& last = layout.sections.back();
  // Other sections must have their data before .rsrc, since that is the stretch copied unchanged.
  // Sections without file data, such as zero-initialized ones, have nothing to lose and are passed
  // over.
  for (const Section& section : layout.sections) {
    if (&section != &last && &section != &*found && section.rawSize != 0 &&
        section.rawAt + section.rawSize > found->rawAt) {
      FailAt(section.headerAt, "the data of section " + section.name + " lies after .rsrc's");
    }
  }
  // The output is put together from the bytes before .rsrc, the new .rsrc and .reloc, so anything
  // behind the last section would be dropped.
  if (std::uint64_t{last.rawAt} + last.rawSize != file.Size()) {
    FailAt(std::uint64_t{last.rawAt} + last.rawSize,
           "data follows the last section; a template ends with it");
  }
  return layout;
}

// The export directory's Name field and the text it points at. The directory must lie
// before .rsrc, where the rewrite leaves every byte in place.
struct ExportName {
  std::uint64_t fieldAt = 0;  // the Name field (an RVA) in the file
  std::uint64_t textAt = 0;   // the name's first byte in the file
  std::size_t length = 0;     // with its NUL
};

ExportName ReadExportName(const plugin_format::CheckedBytes& file, const PeLayout& layout) {
  const Section& resources = layout.sections[layout.resources];
  if (layout.exportDirectory.address == 0) {
    FailAt(DirectoryAt(layout, 0), "the template has no export directory");
  }
  // An export directory is 40 bytes long, with the Name RVA at offset 12.
  const pe::Mapped directory =
      pe::MapRva(file, layout.sections, layout.exportDirectory.address, 40, "export directory");
  if (directory.offset + 40 > resources.rawAt) {
    FailAt(directory.offset, "the export directory lies in or after .rsrc");
  }
  ExportName name;
  name.fieldAt = directory.offset + 12;
  // Only the first byte has to map, as the length is not known yet; CString then searches for the
  // NUL within the section's remaining data, under a cap of 4096.
  const pe::Mapped text =
      pe::MapRva(file, layout.sections, file.U32(name.fieldAt, "the export directory's Name"), 1,
                 "the export directory's Name");
  name.textAt = text.offset;
  const std::size_t length =
      file.CString(text.offset, text.offset + text.available, 4096, "the export directory's Name")
          .size();
  // With its NUL, where the section holds one.
  name.length = static_cast<std::size_t>(std::min<std::uint64_t>(length + 1, text.available));
  return name;
}

// ---- The resource section -------------------------------------------------------------

struct ResourceItem {
  std::uint32_t type = 0;
  std::u16string name;   // a named resource, or
  std::uint32_t id = 0;  // one with a number
  // Borrowed, not copied: the bytes must stay alive until ResourceSection returns.
  std::span<const std::byte> data;
};

// Types in ascending order, one resource each, language neutral: directories first
// (root, types, names, languages), then the data entries, the name strings, the data.
std::vector<std::byte> ResourceSection(std::uint32_t sectionRva,
                                       const std::vector<ResourceItem>& items) {
  // All offsets are worked out before a byte is written, as each directory points forward. For two
  // items the root takes 16 + 2 * 8 = 32 bytes, so names start at 32, languages at 32 + 2 * 24 =
  // 80, data entries at 128 and strings at 160. The write order below must match this layout
  // exactly. Items are not sorted here; the caller passes them by ascending type.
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
  // A 16-byte directory header: 12 bytes left zero, then the counts of named and numbered entries.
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
  // Runs ahead of the output: it predicts where each string will land, and the strings are written
  // later in the same item order. A name of n units takes 2 + 2n bytes, the length prefix
  // included.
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
  // The same rounding to 8 as the PadTo calls make when the data is written; if the two differ,
  // the data entries point at the wrong bytes.
  const std::uint32_t dataAt = static_cast<std::uint32_t>(AlignUp(stringAt, 8));
  std::uint32_t at = dataAt;
  for (const ResourceItem& item : items) {
    // A data entry holds an RVA, unlike the directories, whose offsets count from the section's
    // start. The finished section is therefore valid at sectionRva and nowhere else.
    Append(out, sectionRva + at, 4);
    Append(out, item.data.size(), 4);
    Append(out, 0, 4);
    Append(out, 0, 4);
    at = static_cast<std::uint32_t>(AlignUp(at + item.data.size(), 8));
  }
  for (const ResourceItem& item : items) {
    if (item.name.empty()) continue;
    // The prefix counts UTF-16 units, and no NUL follows the name.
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

}  // namespace

// The stored checksum counts as zero in the sum, so the result is the same before and after
// SetPeChecksum.
std::uint32_t PeChecksum(std::span<const std::byte> bytes) {
  const plugin_format::CheckedBytes file = CheckedFile(bytes);
  const pe::Headers headers = pe::ReadHeaders(file);
  file.Need(headers.checksumAt, 4, "CheckSum");
  return pe::ComputeChecksum(bytes, headers.checksumAt);
}

// Any later change to the bytes makes the stored value stale, so this belongs after the last edit.
void SetPeChecksum(std::vector<std::byte>& bytes) {
  const std::uint32_t checksum = PeChecksum(bytes);
  Put(bytes, pe::ReadHeaders(CheckedFile(bytes)).checksumAt, checksum, 4);
}

// The template is only read; the result is a new vector. Offsets before .rsrc's data are equal in
// both, which is why positions found in the template can be patched directly in the copy.
std::vector<std::byte> WritePePlugin(const PluginFile& templatePlugin,
                                     std::span<const std::byte> area,
                                     const PluginIdentity& identity) {
  const std::span<const std::byte> templateFile = templatePlugin.bytes;
  const plugin_format::CheckedBytes file = CheckedFile(templateFile);
  const PeLayout layout = ReadTemplateLayout(file);
  const Section& resources = layout.sections[layout.resources];
  const ExportName oldName = ReadExportName(file, layout);

  const std::string fileName = identity.name + ".dll";
  const std::vector<std::byte> version = VersionBlock(identity, fileName);
  // Leaves out the array's last element, so that it does not count towards the resource name's
  // length.
  const std::u16string areaName(std::begin(kAreaResourceName), std::end(kAreaResourceName) - 1);
  // The order is required: type 10 before type 16. Both items refer to bytes owned elsewhere, by
  // the caller for area and by the local version.
  const std::vector<ResourceItem> items = {{kRtRcdata, areaName, 0, area},
                                           {kRtVersion, u"", 1, version}};
  std::vector<std::byte> section = ResourceSection(resources.virtualAddress, items);
  // The module's name goes behind the resources: the template's own may be shorter.
  const auto nameInSection = static_cast<std::uint32_t>(section.size());
  AppendBytes(section, std::as_bytes(std::span(fileName.data(), fileName.size() + 1)));
  // Keeps section offsets below the high bit, which resource entries use as a flag, and makes the
  // 32-bit casts of the size exact.
  if (section.size() > 0x7FFFFFFFu)
    throw PluginFileError("the resource area is too large for a PE file");
  const auto sectionSize = static_cast<std::uint32_t>(section.size());
  // The file data is padded to the file alignment while the section's virtual size stays exact:
  // 0x1234 bytes at an alignment of 0x200 take 0x1400 in the file.
  const auto rawSize = static_cast<std::uint32_t>(AlignUp(sectionSize, layout.fileAlignment));

  std::vector<std::byte> out(templateFile.begin(), templateFile.begin() + resources.rawAt);
  AppendBytes(out, section);
  out.resize(std::uint64_t{resources.rawAt} + rawSize, std::byte{0});
  Put(out, resources.headerAt + 8, sectionSize, 4);
  Put(out, resources.headerAt + 16, rawSize, 4);
  Put(out, DirectoryAt(layout, 2) + 4, nameInSection, 4);  // the resources alone
  // The export directory names the new module; the template's name is cleared where it
  // lay outside the rebuilt .rsrc.
  Put(out, oldName.fieldAt, resources.virtualAddress + nameInSection, 4);
  // A name at or behind rawAt was not in the copied part, and clearing at its old offset would
  // damage the new section. The end is clipped to rawAt for the same reason.
  if (oldName.textAt < resources.rawAt) {
    const std::uint64_t end =
        std::min<std::uint64_t>(oldName.textAt + oldName.length, resources.rawAt);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(oldName.textAt),
              out.begin() + static_cast<std::ptrdiff_t>(end), std::byte{0});
  }

  std::uint64_t imageEnd = std::uint64_t{resources.virtualAddress} + sectionSize;
  if (layout.relocations.has_value()) {
    const Section& relocations = layout.sections[*layout.relocations];
    // A larger .rsrc may grow into .reloc's old address, so .reloc goes to the next aligned one:
    // .rsrc at 0x5000 with 0x1234 bytes ends at 0x6234, and an alignment of 0x1000 gives 0x7000.
    // The other sections keep their addresses, so the relocation data is copied as it is.
    const auto address = static_cast<std::uint32_t>(AlignUp(imageEnd, layout.sectionAlignment));
    Put(out, relocations.headerAt + 12, address, 4);
    // out still ends with .rsrc here, so its size is .reloc's new file offset; this has to come
    // before the append.
    Put(out, relocations.headerAt + 20, out.size(), 4);
    Put(out, DirectoryAt(layout, 5), address, 4);
    AppendBytes(out, file.Span(relocations.rawAt, relocations.rawSize, ".reloc"));
    imageEnd = std::uint64_t{address} + std::max(relocations.virtualSize, relocations.rawSize);
  }
  if (out.size() > 0xFFFFFFFFu)
    throw PluginFileError("the resource area is too large for a PE file");
  // SizeOfImage, the end of the last section in memory rounded up to the section alignment.
  Put(out, layout.optionalAt + 56, AlignUp(imageEnd, layout.sectionAlignment), 4);
  const std::uint32_t initialized = file.U32(layout.optionalAt + 8, "SizeOfInitializedData");
  // Swaps .rsrc's old share for the new: 0x3000 - 0x200 + 0x1400 = 0x4200. .reloc keeps its size
  // and so does not enter.
  Put(out, layout.optionalAt + 8, initialized - resources.rawSize + rawSize, 4);
  SetPeChecksum(out);
  return out;
}

}  // namespace quillora::plugin_format
