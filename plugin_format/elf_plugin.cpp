/*
 * Writes a plug-in by copying a template ELF module and replacing the contents of its last
 * loadable segment: the resource area at its start and the identity note at its end. ReadLayout
 * first establishes that the template has exactly that shape, and WriteElfPlugin relies on its
 * findings without testing them again. The segment keeps its offset and address, so references
 * linked to the area still hold, while the non-loaded data behind it shifts as one block. The
 * program headers, section headers and e_shoff are then patched in the copy; the template's bytes
 * are not changed.
 */
#include "plugin_format/elf_plugin.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "plugin_format/elf_image.h"
#include "plugin_format/format_names.h"

namespace quillora::plugin_format {
namespace {

namespace elf = plugin_format::elf;
using elf::kPtLoad;
using elf::kPtNote;
using elf::kShfAlloc;
using elf::kShtNobits;
using elf::Program;
using elf::Section;

constexpr std::uint64_t kMaxFileBytes = 1ull << 30;
constexpr std::size_t kMaxSections = 4096;
constexpr std::size_t kMaxPrograms = 256;
constexpr std::uint64_t kTailAlignment = 64;
constexpr std::uint32_t kShtDynamic = 6;
constexpr std::uint64_t kDtNull = 0;
constexpr std::uint64_t kDtSoname = 14;
constexpr std::size_t kMaxNoteDescBytes = 16384;

// The four pointers point into this object's own vectors, so neither vector may grow once they are
// set. Moving the layout keeps them valid, because a moved vector hands over its storage; a copy's
// pointers would still lead into the original.
struct ElfLayout {
  std::uint64_t sectionTableAt = 0;
  std::uint64_t sectionTableBytes = 0;
  std::vector<Section> sections;
  std::vector<Program> programs;
  const Section* area = nullptr;
  const Section* note = nullptr;
  const Program* segment = nullptr;      // the last PT_LOAD
  const Program* notePointer = nullptr;  // the PT_NOTE over the identity note
};

// Accepts only files that WriteElfPlugin can rewrite by exchanging one segment and patching fixed
// fields; the checks from the area section onwards are the preconditions of those edits.
ElfLayout ReadLayout(const plugin_format::CheckedBytes& file) {
  if (file.Size() > kMaxFileBytes) {
    FailAt(0, "the file has " + std::to_string(file.Size()) + " bytes, more than a plug-in may");
  }
  file.Need(0, elf::kHeaderSize, "ELF header");
  const auto magic = file.Span(0, 4, "ELF magic");
  if (std::to_integer<char>(magic[0]) != 0x7f || std::to_integer<char>(magic[1]) != 'E' ||
      std::to_integer<char>(magic[2]) != 'L' || std::to_integer<char>(magic[3]) != 'F') {
    FailAt(0, "not an ELF file (no \\x7fELF)");
  }
  if (file.Read(4, 1, "ELF class") != 2 || file.Read(5, 1, "ELF data") != 1) {
    FailAt(4, "not a 64-bit little-endian ELF file");
  }
  ElfLayout layout;
  const elf::FileHeader header = elf::ReadFileHeader(file);
  const std::uint64_t programsAt = header.programsAt;
  const std::uint16_t programEntry = header.programEntrySize;
  const std::uint16_t programCount = header.programCount;
  layout.sectionTableAt = header.sectionsAt;
  const std::uint16_t sectionEntry = header.sectionEntrySize;
  const std::uint16_t sectionCount = header.sectionCount;
  const std::uint16_t namesIndex = header.namesIndex;
  // The tables are sized and stepped through with the constants, so the entry sizes the file
  // states must equal them.
  if (programEntry != elf::kProgramHeaderSize)
    FailAt(0x36, "e_phentsize " + std::to_string(programEntry) + ", expected 56");
  if (sectionEntry != elf::kSectionHeaderSize)
    FailAt(0x3A, "e_shentsize " + std::to_string(sectionEntry) + ", expected 64");
  if (programCount > kMaxPrograms)
    FailAt(0x38, std::to_string(programCount) + " program headers, too many");
  if (sectionCount == 0 || sectionCount > kMaxSections) {
    FailAt(0x3C, "e_shnum " + std::to_string(sectionCount) + ", expected 1 to " +
                     std::to_string(kMaxSections));
  }
  if (namesIndex >= sectionCount)
    FailAt(0x3E, "e_shstrndx " + std::to_string(namesIndex) + " names no section");
  file.Need(programsAt, std::uint64_t{programCount} * elf::kProgramHeaderSize,
            "the program header table");
  layout.sectionTableBytes = std::uint64_t{sectionCount} * elf::kSectionHeaderSize;
  file.Need(layout.sectionTableAt, layout.sectionTableBytes, "the section header table");

  for (std::uint64_t i = 0; i < programCount; ++i) {
    layout.programs.push_back(
        elf::ReadProgramHeader(file, programsAt + i * elf::kProgramHeaderSize));
  }
  const elf::NameTable names = elf::ReadNameTable(file, layout.sectionTableAt, namesIndex);
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = layout.sectionTableAt + i * elf::kSectionHeaderSize;
    Section section = elf::ReadSectionHeader(file, at);
    // Section 0 is ELF's reserved null entry and stays unnamed. For the others this test must
    // precede SectionName, which subtracts nameAt from the table's size.
    if (section.nameAt >= names.size && i != 0)
      FailAt(at, "section " + std::to_string(i) + ": sh_name past the name table");
    if (i != 0) section.name = elf::SectionName(file, names, section.nameAt);
    // A NOBITS section occupies no file bytes, so its offset and size may point past the end.
    if (section.type != kShtNobits)
      file.Need(section.offset, section.size, "section " + section.name);
    layout.sections.push_back(std::move(section));
  }

  // A DT_SONAME would carry the template's name into every plug-in written from it.
  for (const Section& section : layout.sections) {
    if (section.type != kShtDynamic) continue;
    // An entry is an 8-byte tag and an 8-byte value: a section of 40 bytes gives entries at 0 and
    // 16, and its last 8 bytes are left unread.
    for (std::uint64_t at = 0; at + 16 <= section.size; at += 16) {
      const std::uint64_t tag = file.U64(section.offset + at, "dynamic entry tag");
      if (tag == kDtNull) break;
      if (tag == kDtSoname) {
        FailAt(section.offset + at,
               "the file has a DT_SONAME; a template names itself only "
               "in its identity note");
      }
    }
  }
  for (const Section& section : layout.sections) {
    if (section.name == kAreaSection || section.name == kIdentitySection) {
      // The reference picks which pointer to fill, so one test catches a duplicate of either
      // section. The addresses taken here last because the vector is already complete.
      const Section*& slot = section.name == kAreaSection ? layout.area : layout.note;
      if (slot != nullptr) FailAt(section.headerAt, "a second section " + section.name);
      slot = &section;
    }
  }
  if (layout.area == nullptr)
    FailAt(layout.sectionTableAt, std::string("no section ") + kAreaSection +
                                      ": not a plug-in or template of this layout");
  if (layout.note == nullptr)
    FailAt(layout.sectionTableAt, std::string("no section ") + kIdentitySection);

  for (const Program& program : layout.programs) {
    // Last means the highest address, whatever the order of the program headers.
    if (program.type == kPtLoad &&
        (layout.segment == nullptr || program.address > layout.segment->address)) {
      layout.segment = &program;
    }
    if (program.type == kPtNote && program.offset == layout.note->offset)
      layout.notePointer = &program;
  }
  const Program* segment = layout.segment;
  if (segment == nullptr) FailAt(programsAt, "no loadable segment");
  file.Need(segment->offset, segment->fileSize, "the last loadable segment");
  const std::uint64_t segmentEnd = segment->offset + segment->fileSize;
  // The writer leaves the segment's offset and address alone, so an area at its very start stays
  // where the linked code expects it, however large it becomes.
  if (layout.area->offset != segment->offset || layout.area->address != segment->address) {
    FailAt(layout.area->headerAt,
           std::string(kAreaSection) + " does not start the last loadable segment");
  }
  // Extra memory would be zero-filled space such as .bss; the writer sets both sizes to the new
  // content's length and would drop it.
  if (segment->memorySize != segment->fileSize)
    FailAt(segment->headerAt, "the last loadable segment has memory beyond its file bytes");
  const std::uint64_t noteEnd = layout.note->offset + layout.note->size;
  // Padding between area and note is allowed, but nothing may follow the note. Its address and
  // offset must lie equally far into the segment, because the writer derives both from one
  // distance.
  if (layout.note->offset < layout.area->offset + layout.area->size || noteEnd != segmentEnd ||
      layout.note->address - segment->address != layout.note->offset - segment->offset) {
    FailAt(layout.note->headerAt,
           std::string(kIdentitySection) + " does not end the last loadable segment");
  }
  // The loop above matched the offset alone; the size must agree too, since the writer makes this
  // header cover exactly the new note.
  if (layout.notePointer == nullptr || layout.notePointer->fileSize != layout.note->size) {
    FailAt(programsAt, std::string("no PT_NOTE over ") + kIdentitySection);
  }
  for (const Section& section : layout.sections) {
    if (&section == layout.area || &section == layout.note || section.size == 0 ||
        section.type == kShtNobits)
      continue;
    // Sections in front keep their place. Those behind get a new file offset but no new address,
    // which suits only data that is not loaded, such as .symtab.
    const bool before = section.offset + section.size <= segment->offset;
    const bool after = section.offset >= segmentEnd;
    if ((!before && !after) || (after && (section.flags & kShfAlloc) != 0)) {
      FailAt(section.headerAt, "section " + section.name +
                                   " lies in or after the area segment; "
                                   "only non-loaded data may follow it");
    }
  }
  for (const Program& program : layout.programs) {
    if (&program == segment || &program == layout.notePointer || program.fileSize == 0) continue;
    // Only the headers of the segment and the note are patched, so any other one with file bytes
    // must end before the part that changes.
    if (program.offset + program.fileSize > segment->offset) {
      FailAt(program.headerAt, "a program header reaches into the area segment");
    }
  }
  // The writer moves this table along with the tail, and that arithmetic holds only for offsets at
  // or past the segment's end.
  if (layout.sectionTableAt < segmentEnd)
    FailAt(0x28, "the section header table lies before the area segment's end");
  // Both are patched at their old offsets in the copy, so they must lie in the part that is copied
  // unmoved.
  if (segment->offset < elf::kHeaderSize ||
      programsAt + std::uint64_t{programCount} * elf::kProgramHeaderSize > segment->offset) {
    FailAt(0x20, "the ELF header or the program header table reaches into the area segment");
  }
  return layout;
}

// The area section's bytes: the area's byte count, then the area.
std::vector<std::byte> AreaSection(std::span<const std::byte> area) {
  std::vector<std::byte> bytes;
  // Written even for an empty area: OwnResourceArea on Linux reads these eight bytes before
  // anything else.
  Append(bytes, area.size(), 8);
  AppendBytes(bytes, area);
  return bytes;
}

}  // namespace

// An ELF note: three 4-byte fields, the owner with its NUL, then the description, each padded to 4
// bytes. The description is key, NUL, value, NUL for each pair, so "name" and "fox" take 5 + 4 = 9
// bytes; the size field says 9, without the padding.
std::vector<std::byte> IdentityNote(const IdentityStrings& strings) {
  std::vector<std::byte> desc;
  for (const auto& [key, value] : strings) {
    for (const std::string* text : {&key, &value}) {
      // A NUL inside a string would split it in two and shift the pairing of all keys and values
      // after it.
      if (text->find('\0') != std::string::npos) throw IdentityError("identity value holds a NUL");
      AppendBytes(desc, std::as_bytes(std::span(text->data(), text->size())));
      desc.push_back(std::byte{0});
    }
  }
  if (desc.size() > kMaxNoteDescBytes) {
    throw IdentityError("the identity strings take " + std::to_string(desc.size()) +
                        " bytes, more than the " + std::to_string(kMaxNoteDescBytes) +
                        " a reader accepts");
  }
  std::vector<std::byte> note;
  Append(note, kIdentityOwner.size() + 1, 4);  // with its NUL
  Append(note, desc.size(), 4);
  Append(note, kIdentityNoteType, 4);
  AppendBytes(note, std::as_bytes(std::span(kIdentityOwner.data(), kIdentityOwner.size())));
  note.push_back(std::byte{0});
  PadTo(note, 4);
  AppendBytes(note, desc);
  PadTo(note, 4);
  return note;
}

std::vector<std::byte> WriteElfPlugin(const PluginFile& templatePlugin,
                                      std::span<const std::byte> area,
                                      const PluginIdentity& identity) {
  const std::span<const std::byte> templateFile = templatePlugin.bytes;
  const plugin_format::CheckedBytes file = CheckedFile(templateFile);
  const ElfLayout layout = ReadLayout(file);
  const Program& segment = *layout.segment;

  std::vector<std::byte> content = AreaSection(area);
  // Aligns the note within the segment: an area of 10 bytes makes 18 with its count, so the note
  // starts at 20.
  PadTo(content, 4);
  const std::uint64_t noteInSegment = content.size();
  const std::vector<std::byte> note = IdentityNote(NoteStrings(identity, identity.name + ".so"));
  AppendBytes(content, note);

  const std::uint64_t oldEnd = segment.offset + segment.fileSize;
  // With oldEnd 4176 (remainder 16 modulo 64) and newEnd 4300 (remainder 12), the gap is (16 + 64
  // - 12) % 64 = 4, so the tail starts at 4304, 128 bytes further on.
  const std::uint64_t newEnd = segment.offset + content.size();
  // The tail moves by a multiple of kTailAlignment, so every alignment in it holds.
  const std::uint64_t newTail =
      newEnd +
      (oldEnd % kTailAlignment + kTailAlignment - newEnd % kTailAlignment) % kTailAlignment;
  // Valid only for offsets at or past oldEnd; in that example 4200 becomes 24 + 4304 = 4328. A
  // smaller area moves the tail towards the front in the same way.
  const auto moved = [&](std::uint64_t offset) { return offset - oldEnd + newTail; };

  std::vector<std::byte> out(templateFile.begin(),
                             templateFile.begin() + static_cast<std::ptrdiff_t>(segment.offset));
  AppendBytes(out, content);
  out.resize(newTail, std::byte{0});
  AppendBytes(out, templateFile.subspan(static_cast<std::size_t>(oldEnd)));

  // p_filesz and p_memsz stay equal, as ReadLayout demands, so a written plug-in keeps the shape
  // of a template.
  Put(out, segment.headerAt + 32, content.size(), 8);
  Put(out, segment.headerAt + 40, content.size(), 8);
  const Program& notePointer = *layout.notePointer;
  // The note's p_offset, p_vaddr and p_paddr, then its two sizes; it moves whenever the padded
  // area's length changes.
  Put(out, notePointer.headerAt + 8, segment.offset + noteInSegment, 8);
  Put(out, notePointer.headerAt + 16, segment.address + noteInSegment, 8);
  Put(out, notePointer.headerAt + 24, segment.address + noteInSegment, 8);
  Put(out, notePointer.headerAt + 32, note.size(), 8);
  Put(out, notePointer.headerAt + 40, note.size(), 8);

  const std::uint64_t tableAt = moved(layout.sectionTableAt);
  Put(out, 0x28, tableAt, 8);
  // The section headers now lie in the moved tail, so each is patched at its old distance from the
  // table's new start.
  for (const Section& section : layout.sections) {
    const std::uint64_t headerAt = tableAt + (section.headerAt - layout.sectionTableAt);
    if (&section == layout.area) {
      // The count and the area without the padding; address and offset stay as they were.
      Put(out, headerAt + 0x20, 8 + area.size(), 8);
    } else if (&section == layout.note) {
      Put(out, headerAt + 0x10, segment.address + noteInSegment, 8);
      Put(out, headerAt + 0x18, segment.offset + noteInSegment, 8);
      Put(out, headerAt + 0x20, note.size(), 8);
    } else if (section.offset >= oldEnd) {
      Put(out, headerAt + 0x18, moved(section.offset), 8);
    }
  }
  return out;
}

}  // namespace quillora::plugin_format
