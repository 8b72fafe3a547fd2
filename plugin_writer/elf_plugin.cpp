/*
 * Replaces the resource area and the identity note of an ELF template without relinking it, and
 * finds the area in such a file. WriteElfPlugin and ElfResourceArea both start with ReadLayout,
 * which insists that the area section opens the last loadable segment and the note closes it. The
 * writer can then keep everything before that segment in place, rebuild the segment, and shift the
 * unloaded tail behind it. Only header fields that describe the moved or resized parts are
 * patched.
 */
#include "plugin_writer/elf_plugin.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace quillora::plugin_writer {
namespace {

constexpr std::uint64_t kMaxFileBytes = 1ull << 30;
constexpr std::size_t kMaxSections = 4096;
constexpr std::size_t kMaxPrograms = 256;
constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kPtNote = 4;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint64_t kShfAlloc = 2;
constexpr std::uint64_t kTailAlignment = 64;
constexpr std::size_t kMaxNoteDescBytes = 16384;

struct Section {
  // File offset of this section's header in the template; the writer derives from it where the
  // header lands in the output.
  std::uint64_t headerAt = 0;
  std::string name;
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t address = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

struct Program {
  std::uint64_t headerAt = 0;
  std::uint32_t type = 0;
  std::uint64_t offset = 0;
  std::uint64_t address = 0;
  std::uint64_t fileSize = 0;
  std::uint64_t memorySize = 0;
};

// The four pointers refer to elements of this object's own vectors. They survive a move, but a
// copy would still point into the source, and adding an element could leave them dangling.
// ReadLayout returns only with all four set.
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

// Works from the outside in: header fields, then the ranges of both tables, then their entries,
// then the roles and positions of the area, the note and their segment. Each stage relies on the
// checks before it, so a new read belongs after the range check that covers it.
ElfLayout ReadLayout(const FileBytes& file) {
  if (file.Size() > kMaxFileBytes) {
    FailAt(0, "the file has " + std::to_string(file.Size()) + " bytes, more than a plug-in may");
  }
  file.Need(0, 64, "ELF header");
  const auto magic = file.Slice(0, 4, "ELF magic");
  if (std::to_integer<char>(magic[0]) != 0x7f || std::to_integer<char>(magic[1]) != 'E' ||
      std::to_integer<char>(magic[2]) != 'L' || std::to_integer<char>(magic[3]) != 'F') {
    FailAt(0, "not an ELF file (no \\x7fELF)");
  }
  if (file.Read(4, 1, "ELF class") != 2 || file.Read(5, 1, "ELF data") != 1) {
    FailAt(4, "not a 64-bit little-endian ELF file");
  }
  ElfLayout layout;
  const std::uint64_t programsAt = file.U64(0x20, "e_phoff");
  const std::uint16_t programEntry = file.U16(0x36, "e_phentsize");
  const std::uint16_t programCount = file.U16(0x38, "e_phnum");
  layout.sectionTableAt = file.U64(0x28, "e_shoff");
  const std::uint16_t sectionEntry = file.U16(0x3A, "e_shentsize");
  const std::uint16_t sectionCount = file.U16(0x3C, "e_shnum");
  const std::uint16_t namesIndex = file.U16(0x3E, "e_shstrndx");
  // The loops below step by fixed sizes of 56 and 64 bytes, so other entry sizes cannot be read.
  if (programEntry != 56)
    FailAt(0x36, "e_phentsize " + std::to_string(programEntry) + ", expected 56");
  if (sectionEntry != 64)
    FailAt(0x3A, "e_shentsize " + std::to_string(sectionEntry) + ", expected 64");
  if (programCount > kMaxPrograms)
    FailAt(0x38, std::to_string(programCount) + " program headers, too many");
  if (sectionCount == 0 || sectionCount > kMaxSections) {
    FailAt(0x3C, "e_shnum " + std::to_string(sectionCount) + ", expected 1 to " +
                     std::to_string(kMaxSections));
  }
  // Keeps the name table's header inside the section table, whose range is checked just below.
  if (namesIndex >= sectionCount)
    FailAt(0x3E, "e_shstrndx " + std::to_string(namesIndex) + " names no section");
  file.Need(programsAt, std::uint64_t{programCount} * 56, "the program header table");
  layout.sectionTableBytes = std::uint64_t{sectionCount} * 64;
  file.Need(layout.sectionTableAt, layout.sectionTableBytes, "the section header table");

  for (std::uint64_t i = 0; i < programCount; ++i) {
    const std::uint64_t at = programsAt + i * 56;
    layout.programs.push_back({at, file.U32(at, "p_type"), file.U64(at + 8, "p_offset"),
                               file.U64(at + 16, "p_vaddr"), file.U64(at + 32, "p_filesz"),
                               file.U64(at + 40, "p_memsz")});
  }
  const std::uint64_t namesHeader = layout.sectionTableAt + std::uint64_t{namesIndex} * 64;
  const std::uint64_t namesAt = file.U64(namesHeader + 0x18, "section names sh_offset");
  const std::uint64_t namesSize = file.U64(namesHeader + 0x20, "section names sh_size");
  file.Need(namesAt, namesSize, "the section name table");
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = layout.sectionTableAt + i * 64;
    Section section;
    section.headerAt = at;
    const std::uint32_t nameOffset = file.U32(at, "sh_name");
    // Section 0 is ELF's reserved null entry; it keeps an empty name and its name offset is not
    // checked.
    if (nameOffset >= namesSize && i != 0)
      FailAt(at, "section " + std::to_string(i) + ": sh_name past the name table");
    if (i != 0) {
      // The search for the terminator stops at the table's end or after 256 bytes, so an
      // unterminated name is cut there and not read past the table.
      const auto rest =
          file.Slice(namesAt + nameOffset, std::min<std::uint64_t>(namesSize - nameOffset, 256),
                     "section name");
      const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
      section.name = std::string(text.substr(0, text.find('\0')));
    }
    section.type = file.U32(at + 4, "sh_type");
    section.flags = file.U64(at + 8, "sh_flags");
    section.address = file.U64(at + 0x10, "sh_addr");
    section.offset = file.U64(at + 0x18, "sh_offset");
    section.size = file.U64(at + 0x20, "sh_size");
    // A NOBITS section such as .bss occupies no file bytes, so its size says nothing about the
    // file's range.
    if (section.type != kShtNobits)
      file.Need(section.offset, section.size, "section " + section.name);
    layout.sections.push_back(std::move(section));
  }

  // Pointers to sections are taken only now that the vector has stopped growing; an earlier
  // push_back could have invalidated them.
  for (const Section& section : layout.sections) {
    if (section.name == kElfAreaSection || section.name == kElfIdentitySection) {
      const Section*& slot = section.name == kElfAreaSection ? layout.area : layout.note;
      if (slot != nullptr) FailAt(section.headerAt, "a second section " + section.name);
      slot = &section;
    }
  }
  if (layout.area == nullptr)
    FailAt(layout.sectionTableAt, std::string("no section ") + kElfAreaSection +
                                      ": not a plug-in or template of this layout");
  if (layout.note == nullptr)
    FailAt(layout.sectionTableAt, std::string("no section ") + kElfIdentitySection);

  // "Last" means the highest address, not the last table entry. The note's program header is
  // recognised by its file offset alone here; its size is compared further down.
  for (const Program& program : layout.programs) {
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
  // With offset and address both equal to the segment's, one distance from the segment's start
  // serves for file positions and addresses alike.
  if (layout.area->offset != segment->offset || layout.area->address != segment->address) {
    FailAt(layout.area->headerAt,
           std::string(kElfAreaSection) + " does not start the last loadable segment");
  }
  // The writer sets both sizes to the new content's length, which would lose any zero-filled
  // memory beyond the file bytes.
  if (segment->memorySize != segment->fileSize)
    FailAt(segment->headerAt, "the last loadable segment has memory beyond its file bytes");
  const std::uint64_t noteEnd = layout.note->offset + layout.note->size;
  // For a segment at offset 0x3000 with 0x500 bytes and an area of 0x400, a note of 0x100 bytes at
  // 0x3400 passes: it starts after the area, ends at 0x3500 with the segment, and its address lies
  // the same 0x400 past the segment's.
  if (layout.note->offset < layout.area->offset + layout.area->size || noteEnd != segmentEnd ||
      layout.note->address - segment->address != layout.note->offset - segment->offset) {
    FailAt(layout.note->headerAt,
           std::string(kElfIdentitySection) + " does not end the last loadable segment");
  }
  if (layout.notePointer == nullptr || layout.notePointer->fileSize != layout.note->size) {
    FailAt(programsAt, std::string("no PT_NOTE over ") + kElfIdentitySection);
  }
  for (const Section& section : layout.sections) {
    if (&section == layout.area || &section == layout.note || section.size == 0 ||
        section.type == kShtNobits)
      continue;
    // The writer changes only the file offsets of later sections, never their addresses or a
    // program header for them. A loaded section there would no longer match its segment, hence the
    // SHF_ALLOC refusal.
    const bool before = section.offset + section.size <= segment->offset;
    const bool after = section.offset >= segmentEnd;
    if ((!before && !after) || (after && (section.flags & kShfAlloc) != 0)) {
      FailAt(section.headerAt, "section " + section.name +
                                   " lies in or after the area segment; "
                                   "only non-loaded data may follow it");
    }
  }
  // Apart from the segment and the note, program headers are copied unchanged, so their file bytes
  // must end before the part that is rebuilt.
  for (const Program& program : layout.programs) {
    if (&program == segment || &program == layout.notePointer || program.fileSize == 0) continue;
    if (program.offset + program.fileSize > segment->offset) {
      FailAt(program.headerAt, "a program header reaches into the area segment");
    }
  }
  // The section table has to travel with the tail, because the writer patches it at its shifted
  // position.
  if (layout.sectionTableAt < segmentEnd)
    FailAt(0x28, "the section header table lies before the area segment's end");
  // Both lie in the prefix that is copied in place, so header offsets from the template stay valid
  // in the output.
  if (segment->offset < 64 || programsAt + std::uint64_t{programCount} * 56 > segment->offset) {
    FailAt(0x20, "the ELF header or the program header table reaches into the area segment");
  }
  return layout;
}

// The area section's bytes: the area's byte count, then the area.
std::vector<std::byte> AreaSection(std::span<const std::byte> area) {
  std::vector<std::byte> bytes;
  Append(bytes, area.size(), 8);
  AppendBytes(bytes, area);
  return bytes;
}

}  // namespace

// The description is a flat run of key, NUL, value, NUL. A NUL inside a text would split it in two
// and shift every later pair, so it is refused.
std::vector<std::byte> IdentityNote(const IdentityStrings& strings) {
  std::vector<std::byte> desc;
  for (const auto& [key, value] : strings) {
    for (const std::string* text : {&key, &value}) {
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
  // 9 is the owner name's length with its terminating NUL. The name is stored padded to 12 bytes,
  // so the description starts at offset 24, a multiple of 4.
  Append(note, 9, 4);
  // The size leaves out the final padding: a 30-byte description is recorded as 30, while the note
  // grows from 54 to 56 bytes.
  Append(note, desc.size(), 4);
  Append(note, 1, 4);
  // The explicit length keeps the four NULs; without it the view would end at the first.
  constexpr std::string_view kOwner("Quillora\0\0\0\0", 12);
  AppendBytes(note, std::as_bytes(std::span(kOwner.data(), kOwner.size())));
  AppendBytes(note, desc);
  PadTo(note, 4);
  return note;
}

// Assembles the new segment content first, because its length decides where the tail goes, then
// joins prefix, content and tail, and patches the headers last. The file name in the note is
// always identity.name with ".so", whatever the template was called.
std::vector<std::byte> WriteElfPlugin(std::span<const std::byte> templateFile,
                                      std::span<const std::byte> area,
                                      const PluginIdentity& identity) {
  const FileBytes file(templateFile);
  const ElfLayout layout = ReadLayout(file);
  const Program& segment = *layout.segment;

  std::vector<std::byte> content = AreaSection(area);
  // Puts the note on a 4-byte boundary within the segment: a 10-byte area takes 18 bytes with its
  // count, so the note starts at 20.
  PadTo(content, 4);
  const std::uint64_t noteInSegment = content.size();
  const std::vector<std::byte> note = IdentityNote(NoteStrings(identity, identity.name + ".so"));
  AppendBytes(content, note);

  const std::uint64_t oldEnd = segment.offset + segment.fileSize;
  const std::uint64_t newEnd = segment.offset + content.size();
  // The tail moves by a multiple of kTailAlignment, so every alignment in it holds.
  const std::uint64_t newTail =
      newEnd +
      (oldEnd % kTailAlignment + kTailAlignment - newEnd % kTailAlignment) % kTailAlignment;
  // With oldEnd 1000 and newEnd 1100 the remainders by 64 are 40 and 12, so 28 bytes of padding
  // give newTail 1128, a shift of 128. An offset of 1010 becomes 1138. Valid only for offsets at
  // or past oldEnd.
  const auto moved = [&](std::uint64_t offset) { return offset - oldEnd + newTail; };

  std::vector<std::byte> out(templateFile.begin(),
                             templateFile.begin() + static_cast<std::ptrdiff_t>(segment.offset));
  AppendBytes(out, content);
  out.resize(newTail, std::byte{0});
  AppendBytes(out, templateFile.subspan(static_cast<std::size_t>(oldEnd)));

  // File size and memory size of the segment. Its offset and addresses stay, since the segment
  // still starts where it did.
  Put(out, segment.headerAt + 32, content.size(), 8);
  Put(out, segment.headerAt + 40, content.size(), 8);
  const Program& notePointer = *layout.notePointer;
  // The note's own program header must follow the note, which moves whenever the area's size
  // changes: file offset, virtual and physical address, then both sizes.
  Put(out, notePointer.headerAt + 8, segment.offset + noteInSegment, 8);
  Put(out, notePointer.headerAt + 16, segment.address + noteInSegment, 8);
  Put(out, notePointer.headerAt + 24, segment.address + noteInSegment, 8);
  Put(out, notePointer.headerAt + 32, note.size(), 8);
  Put(out, notePointer.headerAt + 40, note.size(), 8);

  const std::uint64_t tableAt = moved(layout.sectionTableAt);
  // The ELF header's e_shoff; without it readers would look for the section table at its old
  // place.
  Put(out, 0x28, tableAt, 8);
  for (const Section& section : layout.sections) {
    const std::uint64_t headerAt = tableAt + (section.headerAt - layout.sectionTableAt);
    if (&section == layout.area) {
      // Only the size changes, as the area still opens the segment. The 8 is the leading byte
      // count; the padding before the note is left out.
      Put(out, headerAt + 0x20, 8 + area.size(), 8);
    } else if (&section == layout.note) {
      Put(out, headerAt + 0x10, segment.address + noteInSegment, 8);
      Put(out, headerAt + 0x18, segment.offset + noteInSegment, 8);
      Put(out, headerAt + 0x20, note.size(), 8);
    } else if (section.offset >= oldEnd) {
      // Sections behind the segment are not loaded, so their file offset is all that changes;
      // sections before it keep their headers as copied.
      Put(out, headerAt + 0x18, moved(section.offset), 8);
    }
  }
  return out;
}

// The result is a view into bytes, not a copy, so the caller must keep them alive while using it.
std::span<const std::byte> ElfResourceArea(std::span<const std::byte> bytes) {
  const FileBytes file(bytes);
  const ElfLayout layout = ReadLayout(file);
  const Section& area = *layout.area;
  // Must come first: with a size under 8 the subtraction below would wrap to a huge number and let
  // any count pass.
  if (area.size < 8)
    FailAt(area.offset, std::string(kElfAreaSection) + " is shorter than its 8-byte count");
  const std::uint64_t count = file.U64(area.offset, "the area's byte count");
  // A count smaller than the section allows is accepted, and the bytes after it are left out of
  // the result.
  if (count > area.size - 8) {
    FailAt(area.offset, "the area's byte count " + std::to_string(count) +
                            " runs past its section's " + std::to_string(area.size - 8) + " bytes");
  }
  return file.Slice(area.offset + 8, count, "the resource area");
}

}  // namespace quillora::plugin_writer
