#pragma once
// The names every plug-in file carries, written once for the whole project.
//
// The #define lines are read by CMake too (plugin_format/format_names.cmake), for what
// takes a literal: the linker script that places the area and the note, the source that
// embeds the area, the identity note's assembler text, the Windows resource script and
// the plug-in's own look-up of its area. Keep each on one line, `#define NAME "text"` or
// `#define NAME number`. C++ code uses the constants below them.
//
// The two resource names are part of the plug-in's public ABI and are spelled in
// quillora/plugin_abi.h, which hosts compile against; they are taken from there.

#include <array>
#include <cstdint>
#include <string_view>

#include "quillora/plugin_abi.h"

// Windows: the resource area is the RCDATA resource of this name.
#define QUILLORA_FORMAT_AREA_RESOURCE "QUILLORA_RESOURCE_AREA"
// ELF: the area's section, and the symbol at its start (for a file without section
// headers, and for the plug-in's code).
#define QUILLORA_FORMAT_AREA_SECTION ".quillora.resource_area"
#define QUILLORA_FORMAT_AREA_SYMBOL "quillora_resource_area"
// ELF: the identity note, its section, owner and type.
#define QUILLORA_FORMAT_IDENTITY_SECTION ".note.quillora.identity"
#define QUILLORA_FORMAT_IDENTITY_OWNER "Quillora"
#define QUILLORA_FORMAT_IDENTITY_TYPE 1

namespace quillora::plugin_format {

inline constexpr char kAreaResourceName[] = QUILLORA_FORMAT_AREA_RESOURCE;
inline constexpr char kAreaSection[] = QUILLORA_FORMAT_AREA_SECTION;
inline constexpr char kAreaSymbol[] = QUILLORA_FORMAT_AREA_SYMBOL;
inline constexpr char kIdentitySection[] = QUILLORA_FORMAT_IDENTITY_SECTION;
inline constexpr std::string_view kIdentityOwner = QUILLORA_FORMAT_IDENTITY_OWNER;
inline constexpr std::uint32_t kIdentityNoteType = QUILLORA_FORMAT_IDENTITY_TYPE;

inline constexpr std::string_view kPayloadResourceName = QUILLORA_PAYLOAD_RESOURCE;
inline constexpr std::string_view kNameResourceName = QUILLORA_NAME_RESOURCE;

// The resource area holds the resources in exactly this order; a name's position here is
// its position in the area.
inline constexpr std::array<std::string_view, 2> kResourceNames = {kPayloadResourceName,
                                                                   kNameResourceName};

}  // namespace quillora::plugin_format
