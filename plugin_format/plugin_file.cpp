/*
 * Turns the bytes of an ELF or PE file into a filled PluginFile. ReadPluginFile loads the bytes
 * and hands them to ReadPluginBytes, which picks ReadElf or ReadPe by the file's kind. Both fill
 * in the same PluginFile, passed by reference, and read through a CheckedBytes that reports
 * trouble through Fail. Damaged structure throws at once, while a missing area or a damaged
 * identity is stored as text and thrown only when Area() or Identity() is called.
 */
#include "plugin_format/plugin_file.h"

#include <algorithm>

#include "plugin_format/checked_bytes.h"
#include "plugin_format/elf_image.h"
#include "plugin_format/pe_image.h"
#include "base/regular_file.h"

namespace quillora::plugin_format {
namespace {

// Messages are thrown without the file's path, which ReadPluginBytes puts in front. CheckedBytes
// gets this function too, so a failed bounds check ends as the same exception type.
[[noreturn]] void Fail(const std::string& message) { throw PluginFileError(message); }

constexpr std::size_t kMaxNameBytes = 4096;

// ---- ELF -------------------------------------------------------------------------------

constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint16_t kEtDyn = 3;

// The area's place: the section .quillora.resource_area, or where the symbol
// quillora_resource_area points when the section headers are gone. There stands the
// area's 64-bit byte count, then its bytes, which must lie within the section or the
// loadable segment.
void FindElfArea(const elf::Reader& elf, const CheckedBytes& file, PluginFile& plugin) {
  std::optional<std::uint64_t> at;
  std::uint64_t limit = 0;  // the end of what holds the area
  for (const elf::Section& section : elf.Sections()) {
    if (section.name != kAreaSection) continue;
    file.Need(section.offset, section.size, "section " + section.name);
    at = section.offset;
    limit = section.offset + section.size;
    plugin.areaSource = "section " + std::string(kAreaSection);
    break;
  }
  for (const std::uint32_t kind : {elf::kShtSymtab, elf::kShtDynsym}) {
    if (at.has_value()) break;
    for (const elf::Symbol& symbol : elf.Symbols(kind)) {
      if (symbol.name != kAreaSymbol) continue;
      // A symbol's value is an address in memory, so it has to be turned into a file offset first.
      const std::optional<elf::Place> place = elf.PlaceOf(symbol.value);
      if (!place.has_value()) {
        Fail("the symbol " + std::string(kAreaSymbol) + " (" + Hex(symbol.value) +
             ") lies outside the file's loadable segments");
      }
      at = place->offset;
      limit = place->segmentEnd;
      plugin.areaSource = "symbol " + std::string(kAreaSymbol);
      break;
    }
  }
  if (!at.has_value()) {
    plugin.areaError = "no resource area: the file has neither the section " +
                       std::string(kAreaSection) + " nor the symbol " + kAreaSymbol;
    return;
  }
  const std::uint64_t count = file.U64(*at, "the resource area's byte count");
  // The first test keeps the subtraction in the second from wrapping. With the count field at
  // 0x1000 and a limit of 0x1108, 0x100 bytes remain after the eight-byte count, so a count of
  // 0x101 fails.
  if (limit < *at + 8 || count > limit - *at - 8) {
    Fail("the resource area at byte offset " + std::to_string(*at) + " states " +
         std::to_string(count) + " bytes, but its " + plugin.areaSource + " ends at " +
         std::to_string(limit));
  }
  // On the symbol path the limit comes from a segment, not from a section checked above, so the
  // range is checked against the file as well.
  file.Need(*at + 8, count, "the resource area");
  plugin.areaOffset = *at + 8;
  plugin.areaSize = count;
}

void ReadElf(const CheckedBytes& file, const PluginFileLimits& limits, PluginFile& plugin) {
  plugin.format = PluginKind::kElf;
  plugin.machine = file.U16(0x12, "e_machine");
  plugin.sharedLibrary = file.U16(0x10, "e_type") == kEtDyn;
  plugin.wide = true;  // elf::Reader reads ELF64 only
  const elf::Reader elf(file, {.maxSections = 4096, .maxSymbols = limits.maxSymbols});
  // Every byte the section headers place in the file must be there.
  for (const elf::Section& section : elf.Sections()) {
    // A NOBITS section such as .bss has a size but no bytes in the file, and type 0 marks an
    // unused header, so neither has a range to check.
    if (section.type != kShtNobits && section.type != 0) {
      file.Need(section.offset, section.size, "section " + section.name);
    }
  }
  // Exports come from the dynamic table alone, the one the loader resolves names from; .symtab may
  // also list names private to the file.
  for (const elf::Symbol& symbol : elf.Symbols(elf::kShtDynsym)) {
    if (elf::IsExported(symbol)) plugin.exports.push_back({symbol.name, std::nullopt});
  }
  FindElfArea(elf, file, plugin);
}

// ---- PE --------------------------------------------------------------------------------

constexpr std::uint32_t kRtRcdata = 10;
constexpr std::uint16_t kImageFileDll = 0x2000;
constexpr std::size_t kMaxResources = 4096;

// Known type ids get a readable name and others their number, so 16 becomes VERSION and 5 becomes
// #5. ReadPe finds the area by comparing with this text.
std::string ResourceTypeName(std::uint32_t id) {
  switch (id) {
    case 3:
      return "ICON";
    case 6:
      return "STRING";
    case 10:
      return "RCDATA";
    case 14:
      return "GROUP_ICON";
    case 16:
      return "VERSION";
    case 24:
      return "MANIFEST";
    default:
      return "#" + std::to_string(id);
  }
}

// Lists the named exports in the order of the name table, then the functions reachable by ordinal
// only. plugin.pe must already be set. Without an export directory the list and the module name
// stay empty.
void ReadPeExports(const CheckedBytes& file, const pe::Headers& headers,
                   const PluginFileLimits& limits, PluginFile& plugin) {
  const pe::DataDirectory directory = headers.Directory(pe::kExportDirectory);
  if (directory.address == 0) return;
  const pe::Mapped table =
      pe::MapRva(file, headers.sections, directory.address, 40, "export directory");
  const std::uint32_t nameRva = file.U32(table.offset + 12, "the export directory's Name");
  // Only one byte is asked for because the length is not known yet; available then says how far
  // the search for the ending NUL may go.
  const pe::Mapped moduleName =
      pe::MapRva(file, headers.sections, nameRva, 1, "the export directory's Name");
  plugin.pe->exportName =
      std::string(file.CString(moduleName.offset, moduleName.offset + moduleName.available,
                               kMaxNameBytes, "the export directory's Name"));
  plugin.pe->exportNameAt = moduleName.offset;
  const std::uint32_t base = file.U32(table.offset + 16, "export ordinal base");
  const std::uint32_t functionCount = file.U32(table.offset + 20, "NumberOfFunctions");
  const std::uint32_t nameCount = file.U32(table.offset + 24, "NumberOfNames");
  // Checked before the counts size the vector and the arrays, so a damaged header cannot ask for a
  // huge allocation.
  if (functionCount > limits.maxExports || nameCount > limits.maxExports) {
    Fail("export directory at byte offset " + std::to_string(table.offset) + ": " +
         std::to_string(functionCount) + " functions and " + std::to_string(nameCount) +
         " names, more than " + std::to_string(limits.maxExports));
  }
  // Maps the whole array that a directory field points to, so the loops below can index it by
  // offset. With a count of zero the stored address is not mapped, and the 0 returned goes unused.
  const auto mapArray = [&](std::uint64_t fieldAt, std::uint64_t count, unsigned width,
                            const char* what) {
    const std::uint32_t rva = file.U32(fieldAt, what);
    return count == 0 ? std::uint64_t{0}
                      : pe::MapRva(file, headers.sections, rva, count * width, what).offset;
  };
  const std::uint64_t functions =
      mapArray(table.offset + 28, functionCount, 4, "AddressOfFunctions");
  const std::uint64_t names = mapArray(table.offset + 32, nameCount, 4, "AddressOfNames");
  const std::uint64_t ordinals = mapArray(table.offset + 36, nameCount, 2, "AddressOfNameOrdinals");
  std::vector<bool> named(functionCount, false);
  for (std::uint64_t i = 0; i < nameCount; ++i) {
    // This is an index into the function array, not yet an ordinal; the directory's base is added
    // for that. Two names may share one index, and both are listed.
    const std::uint16_t index = file.U16(ordinals + 2 * i, "export name ordinal");
    if (index >= functionCount) {
      Fail("export name " + std::to_string(i) + " at byte offset " +
           std::to_string(ordinals + 2 * i) + " has ordinal index " + std::to_string(index) +
           ", but there are " + std::to_string(functionCount) + " functions");
    }
    const std::uint32_t nameRva = file.U32(names + 4 * i, "export name RVA");
    const pe::Mapped name = pe::MapRva(file, headers.sections, nameRva, 1, "export name");
    plugin.exports.push_back({std::string(file.CString(name.offset, name.offset + name.available,
                                                       kMaxNameBytes, "export name")),
                              base + index});
    named[index] = true;
  }
  for (std::uint32_t index = 0; index < functionCount; ++index) {
    // An address of zero is a gap in the ordinal range, not a function. With base 5 and three
    // functions, index 0 named and index 1 zero, a nonzero index 2 is listed without a name as
    // ordinal 7.
    if (!named[index] && file.U32(functions + 4u * index, "export address") != 0) {
      plugin.exports.push_back({"", base + index});
    }
  }
}

// Every leaf of the resource tree: type, name, language, without recursion (its depth is
// fixed at three).
std::vector<PeResource> ReadPeResources(const CheckedBytes& file, const pe::Headers& headers,
                                        const PluginFileLimits& limits) {
  std::vector<PeResource> resources;
  const std::uint32_t rva = headers.Directory(pe::kResourceDirectory).address;
  if (rva == 0) return resources;
  const pe::Mapped section = pe::MapRva(file, headers.sections, rva, 16, "resource directory");
  // Offsets within the tree count from its root, here base, while the data addresses in the leaves
  // are RVAs and go through MapRva.
  const std::uint64_t base = section.offset;
  const std::uint64_t size = section.available;
  // The flag says that the entry has a text name instead of a number. Only the top level turns
  // numbers into type names, so a resource with id 10 stays #10.
  const auto label = [&](const pe::DirectoryEntry& entry, bool isType) {
    if ((entry.name & pe::kNameIsStringFlag) != 0) {
      return pe::ResourceEntryName(file, base, size, entry.name);
    }
    return isType ? ResourceTypeName(entry.name) : "#" + std::to_string(entry.name);
  };
  // The high bit of a target tells a directory from data: 0x80000018 means a directory at offset
  // 0x18.
  const auto subdirectory = [&](const pe::DirectoryEntry& entry, int level) {
    if ((entry.target & pe::kSubdirectoryFlag) == 0) {
      Fail("resource entry at level " + std::to_string(level) +
           " points at data, expected a directory (offset " + Hex(entry.target) + ")");
    }
    return entry.target & ~pe::kSubdirectoryFlag;
  };
  for (const pe::DirectoryEntry& type :
       pe::ReadResourceDirectory(file, base, size, 0, 1, limits.maxResourceEntries)) {
    for (const pe::DirectoryEntry& name : pe::ReadResourceDirectory(
             file, base, size, subdirectory(type, 1), 2, limits.maxResourceEntries)) {
      for (const pe::DirectoryEntry& language : pe::ReadResourceDirectory(
               file, base, size, subdirectory(name, 2), 3, limits.maxResourceEntries)) {
        if ((language.target & pe::kSubdirectoryFlag) != 0) {
          Fail("resource entry at level 3 points at another directory (offset " +
               Hex(language.target & ~pe::kSubdirectoryFlag) + "), expected data");
        }
        // Once target is known not to exceed size, the subtraction cannot wrap. A data entry takes
        // 16 bytes, so with a size of 0x200 the last offset accepted is 0x1F0.
        if (language.target > size || size - language.target < 16) {
          Fail("resource data entry at offset " + Hex(language.target) +
               " runs past the resource section's " + std::to_string(size) + " bytes");
        }
        // Entries may point at the same subdirectory repeatedly, so a cap per directory alone
        // would still let a small file yield a huge list.
        if (resources.size() >= kMaxResources) {
          Fail("more than " + std::to_string(kMaxResources) + " resources");
        }
        const std::uint32_t dataRva = file.U32(base + language.target, "resource data RVA");
        const std::uint32_t dataSize = file.U32(base + language.target + 4, "resource data size");
        const std::string typeName = label(type, true);
        const std::string resourceName = label(name, false);
        const pe::Mapped data = pe::MapRva(file, headers.sections, dataRva, dataSize,
                                           "resource " + typeName + " " + resourceName);
        resources.push_back({typeName, resourceName, language.name, data.offset, dataSize});
      }
    }
  }
  return resources;
}

void ReadPe(const CheckedBytes& file, const PluginFileLimits& limits, PluginFile& plugin) {
  plugin.format = PluginKind::kPe;
  const pe::Headers headers = pe::ReadHeaders(file);
  // Every byte the headers place in the file must be there: each section's file data,
  // and the COFF symbol table with its string table that the toolchain appends.
  for (const pe::Section& section : headers.sections) {
    file.Need(section.rawAt, section.rawSize, "the file data of section " + section.name);
  }
  const std::uint32_t symbolsAt = file.U32(headers.peAt + 12, "PointerToSymbolTable");
  const std::uint32_t symbolCount = file.U32(headers.peAt + 16, "NumberOfSymbols");
  if (symbolsAt != 0) {
    // Symbol records are 18 bytes each and the string table follows directly, so two symbols at
    // 0x400 put it at 0x424. The 64-bit count keeps the product from wrapping.
    const std::uint64_t stringsAt = symbolsAt + std::uint64_t{symbolCount} * 18;
    file.Need(symbolsAt, stringsAt - symbolsAt + 4, "the COFF symbol table");
    file.Need(stringsAt, file.U32(stringsAt, "the COFF string table's size"),
              "the COFF string table");
  }
  PeDetails details;
  details.magic = headers.magic;
  plugin.machine = headers.machine;
  plugin.sharedLibrary = (headers.characteristics & kImageFileDll) != 0;
  plugin.wide = headers.magic == 0x20B;
  details.checksumAt = headers.checksumAt;
  details.storedChecksum = file.U32(headers.checksumAt, "CheckSum");
  details.computedChecksum = pe::ComputeChecksum(file.All(), headers.checksumAt);
  const pe::DataDirectory certificates = headers.Directory(pe::kCertificateDirectory);
  details.certificateAt = certificates.address;
  details.certificateSize = certificates.size;
  // Has to come before the exports and resources are read, since both are stored through
  // plugin.pe.
  plugin.pe = std::move(details);
  ReadPeExports(file, headers, limits, plugin);
  plugin.pe->resources = ReadPeResources(file, headers, limits);
  for (const PeResource& resource : plugin.pe->resources) {
    if (resource.type == ResourceTypeName(kRtRcdata) && resource.name == kAreaResourceName) {
      plugin.areaOffset = resource.offset;
      plugin.areaSize = resource.size;
      plugin.areaSource = "RCDATA " + std::string(kAreaResourceName);
      break;
    }
  }
  // areaSource is set only on a match, so it doubles as the sign that the area was found; a size
  // of zero could also be an empty resource.
  if (plugin.areaSource.empty()) {
    plugin.areaError = "no resource area: the file has no RCDATA resource \"" +
                       std::string(kAreaResourceName) + "\"";
  }
}

std::string Quoted(const std::filesystem::path& path) {
  return "plug-in \"" + path.string() + "\"";
}

}  // namespace

// The range was checked when the file was read. The span points into bytes, so it must not outlive
// them or be used after they change.
std::span<const std::byte> PluginFile::Area() const {
  if (!areaError.empty()) throw PluginFileError(Quoted(path) + ": " + areaError);
  return std::span<const std::byte>(bytes).subspan(areaOffset, areaSize);
}

// An empty result means that no identity was found, which is not an error. identityError already
// names the file, so the path is not added as in Area().
const std::optional<ModuleIdentity>& PluginFile::Identity() const {
  if (!identityError.empty()) throw PluginFileError(identityError);
  return identity;
}

PluginFile ReadPluginBytes(std::vector<std::byte> bytes, const std::filesystem::path& path,
                           const PluginFileLimits& limits) {
  PluginFile plugin;
  plugin.path = path;
  plugin.bytes = std::move(bytes);
  // Built after the move, so that it reads the bytes where plugin now owns them; the parameter no
  // longer holds them.
  const CheckedBytes file(plugin.bytes, &Fail);
  try {
    if (KindOfFile(plugin.bytes) == PluginKind::kElf) {
      ReadElf(file, limits, plugin);
    } else {
      ReadPe(file, limits, plugin);
    }
  } catch (const PluginFileError& failure) {
    throw PluginFileError(Quoted(path) + ": " + failure.what());
  }
  // Kept apart from the block above so that a damaged identity does not discard the exports, area
  // and headers already read.
  try {
    plugin.identity = ReadModuleIdentity(plugin.bytes);
  } catch (const ModuleIdentityError& failure) {
    plugin.identityError = "identity of " + Quoted(path) + ": " + failure.what();
  }
  return plugin;
}

PluginFile ReadPluginFile(const std::filesystem::path& path, const PluginFileLimits& limits) {
  std::vector<std::byte> content;
  try {
    content = ReadRegularFile(path, limits.maxFileBytes, LinkRule::kFollow);
  } catch (const FileRefused& failure) {
    throw PluginFileError("cannot read " + Quoted(path) + ": " + failure.what());
  }
  return ReadPluginBytes(std::move(content), path, limits);
}

}  // namespace quillora::plugin_format
