#pragma once
// A plug-in file read from its bytes, never loaded or run: for an ELF .so or a PE .dll
// alike, on any system, it finds the resource area, the export table and the identity.
//   ELF  the area is in the section kAreaSection (or, without section headers, where
//        the symbol kAreaSymbol points): a 64-bit byte count, then the bytes; exports are
//        the defined global symbols of .dynsym.
//   PE   the area is the RCDATA resource kAreaResourceName of .rsrc; exports are the
//        export directory's names with their ordinals, and the directory's own Name.
// (The names are in format_names.h.) This is the one reader of plug-in files: info,
// verify, export, play, unpack and the writer (of its template) all go through it, so
// that what one of them accepts, all of them accept.
// Every byte is untrusted: each offset and size is checked against the file and each
// count capped, so that a truncated or damaged file gives a PluginFileError naming the
// byte offset, never a crash.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin_format/format_names.h"
#include "plugin_format/module_identity.h"
#include "plugin_format/plugin_file_error.h"
#include "plugin_format/plugin_kind.h"

namespace quillora::plugin_format {

struct PluginFileLimits {
  std::uint64_t maxFileBytes = 256u << 20;  // a larger file is not read
  std::size_t maxSymbols = 1u << 20;        // entries of one ELF symbol table
  std::size_t maxExports = 4096;            // PE export names and functions
  std::size_t maxResourceEntries = 4096;    // entries of one PE resource directory
};

struct PluginExport {
  std::string name;                      // empty for a PE function exported by ordinal only
  std::optional<std::uint32_t> ordinal;  // PE only; ELF has none
};

// One resource of the PE file's resource tree (type, name, language), as stored.
struct PeResource {
  std::string type;  // "RCDATA", "VERSION", ... or "#<id>"
  std::string name;  // its name, or "#<id>"
  std::uint32_t language = 0;
  std::uint64_t offset = 0;  // of its data in the file
  std::uint32_t size = 0;
};

struct PeDetails {
  std::uint16_t magic = 0;       // 0x20b PE32+, 0x10b PE32
  std::uint64_t checksumAt = 0;  // file offset of the CheckSum field
  std::uint32_t storedChecksum = 0;
  std::uint32_t computedChecksum = 0;
  std::uint32_t certificateAt = 0;  // the certificate table (a file offset), 0 when unsigned
  std::uint32_t certificateSize = 0;
  std::vector<PeResource> resources;
  // The export directory's Name: the module's file name as it was linked or written
  // ("Brindleway_16.dll"), and the file offset of its text; empty and 0 without one.
  std::string exportName;
  std::uint64_t exportNameAt = 0;
};

struct PluginFile {
  std::filesystem::path path;
  std::vector<std::byte> bytes;  // the whole file
  PluginKind format = PluginKind::kElf;
  std::uint16_t machine = 0;     // ELF e_machine (62: x86-64), PE Machine (0x8664: AMD64)
  bool sharedLibrary = false;    // ELF e_type ET_DYN, PE characteristic IMAGE_FILE_DLL
  bool wide = false;             // ELF64 (always, as read), PE32+
  std::uint64_t areaOffset = 0;  // the resource area within bytes
  std::uint64_t areaSize = 0;
  std::string areaSource;  // where it was found, for people: "RCDATA QUILLORA_RESOURCE_AREA"
  std::string areaError;   // why no area was found; empty when it was
  std::vector<PluginExport> exports;       // stored order
  std::optional<ModuleIdentity> identity;  // nullopt: none, or identityError
  std::string identityError;               // a damaged identity; empty when sound
  std::optional<PeDetails> pe;             // PE files only

  // The resource area; throws PluginFileError with areaError when there is none.
  [[nodiscard]] std::span<const std::byte> Area() const;
  // The identity; throws PluginFileError with identityError when it is damaged.
  [[nodiscard]] const std::optional<ModuleIdentity>& Identity() const;
};

// Reads and checks a plug-in file held in bytes; path only names it in messages. Throws
// PluginFileError, naming the file and the byte offset, for a file that is neither ELF64
// nor PE or whose headers, section, symbol or export tables are damaged. A missing
// resource area and a damaged identity are kept in areaError and identityError instead,
// so that a checker can report them next to everything else.
[[nodiscard]] PluginFile ReadPluginBytes(std::vector<std::byte> bytes,
                                         const std::filesystem::path& path,
                                         const PluginFileLimits& limits = {});

// The same for a file on disk, read whole (up to limits.maxFileBytes).
[[nodiscard]] PluginFile ReadPluginFile(const std::filesystem::path& path,
                                        const PluginFileLimits& limits = {});

}  // namespace quillora::plugin_format
