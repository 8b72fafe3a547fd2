/*
 * Judges a parsed plug-in file and returns one result row per rule, in a fixed order. VerifyPlugin
 * works inwards from the module and its exports through the resource area, the LZMA container and
 * the record stream to the image set, then turns to identity, checksum and signature. Checks pass
 * their results on through Findings, and an empty member there tells later code that the value is
 * not available. Rows that cannot do without it are then skipped, so one fault does not show up as
 * several failures.
 */
#include "host/verify/plugin_rules.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "plugin_format/checked_bytes.h"
#include "host/verify/signature_check.h"
#include "imageset/animation_config.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "png/frame_png.h"
#include "records/nrbf_reader.h"
#include "resources/lzma_alone.h"
#include "resources/resource_area.h"
#include "plugin_format/format_names.h"

namespace quillora::host::verify {

using plugin_format::Hex;

namespace {

using records::FormatCount;

// Copies the bytes as they are, with embedded NULs kept, because the length is passed explicitly.
std::string Text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What the rules before a row found, for the rows that build on them.
struct Findings {
  // A view into the file's bytes, not a copy, so the PluginFile must outlive the Findings. The
  // name, stream and image set are owned here.
  std::optional<std::span<const std::byte>> payload;
  std::optional<std::string> name;
  std::optional<std::vector<std::byte>> stream;
  std::optional<imageset::ImageSet> imageSet;
};

// Collects the rows in the order they are added, which is the order the caller of VerifyPlugin
// receives.
class Rows {
 public:
  // A row starts as a pass, so a check that returns without calling Fail has passed. The reference
  // points into the vector and holds only until the next Add or Skip, which may move the rows;
  // finish with one row before adding another.
  RuleResult& Add(std::string id, std::string title) {
    rows_.push_back({std::move(id), std::move(title), Status::kPass, "", ""});
    return rows_.back();
  }
  // A row whose rule could not be checked because `because` failed.
  void Skip(std::string id, std::string title, const std::string& because) {
    rows_.push_back({std::move(id), std::move(title), Status::kSkip, "",
                     "not checked: " + because + " failed"});
  }
  // Moves the rows out, so it belongs at the very end, when no reference from Add is still in use.
  std::vector<RuleResult> Take() { return std::move(rows_); }

 private:
  std::vector<RuleResult> rows_;
};

// Takes its strings by value, so a caller can hand in row.where itself: it is copied before the
// row is changed. Fail does not end the check; callers return after it, or later code could
// overwrite the detail.
void Fail(RuleResult& row, std::string where, std::string detail) {
  row.status = Status::kFail;
  row.where = std::move(where);
  row.detail = std::move(detail);
}

// ---- the module ------------------------------------------------------------------------

constexpr std::uint16_t kElfX86_64 = 62;
constexpr std::uint16_t kPeAmd64 = 0x8664;

// Tests width, library flag and machine together and lists the faults in one message. A 32-bit
// library, for example, gives "not 64-bit, " followed by its machine number and what was expected.
void CheckModuleKind(const plugin_format::PluginFile& file, RuleResult& row) {
  const bool isPe = file.format == plugin_format::PluginKind::kPe;
  row.where = isPe ? "PE file and optional headers" : "ELF header";
  const std::string expected = isPe ? "a PE32+ DLL for AMD64 (machine 0x8664)"
                                    : "an ELF64 shared object for x86-64 (e_machine 62)";
  if (!file.wide || !file.sharedLibrary || file.machine != (isPe ? kPeAmd64 : kElfX86_64)) {
    Fail(row, row.where,
         std::string(file.wide ? "" : "not 64-bit, ") +
             (file.sharedLibrary ? "" : "not a shared library, ") + "machine " + Hex(file.machine) +
             "; expected " + expected);
    return;
  }
  row.detail = expected;
}

// ---- exports ---------------------------------------------------------------------------

// A DLL's export directory states the module's own file name: the file's, and the one
// its identity gives (the version block's OriginalFilename), as the plug-in was linked or
// written; a name left from a template or another module is wrong.
void CheckExportName(const plugin_format::PluginFile& file, RuleResult& row) {
  // Reads file.pe without testing it, so it may be called only for a file that has a PE part, as
  // CheckExports makes sure.
  const std::string& name = file.pe->exportName;
  const std::string where =
      "export directory Name, byte offset " + FormatCount(file.pe->exportNameAt);
  const std::string fileName = file.path.filename().string();
  // The comparison is exact, including case and extension, so renaming a DLL on disk is enough to
  // fail this rule.
  if (name != fileName) {
    Fail(row, where, "names the module \"" + name + "\", but the file is \"" + fileName + "\"");
    return;
  }
  // With an unreadable or absent identity, or one without this key, there is nothing to compare
  // and the export name is judged by the file name alone. CheckIdentity reports those faults in
  // its own row.
  const std::string* stated = file.identityError.empty() && file.identity.has_value()
                                  ? file.identity->Find("OriginalFilename")
                                  : nullptr;
  if (stated != nullptr && *stated != name) {
    Fail(row, where,
         "names the module \"" + name + "\", but its identity's OriginalFilename is \"" + *stated +
             "\"");
    return;
  }
  // Appends to the detail, so CheckExports must have written the export list there first.
  row.detail += ", module \"" + name + "\"";
}

void CheckExports(const plugin_format::PluginFile& file, RuleResult& row) {
  const bool isPe = file.format == plugin_format::PluginKind::kPe;
  row.where = isPe ? "export directory" : ".dynsym";
  std::vector<plugin_format::PluginExport> exports = file.exports;
  // This order serves the message: exports with ordinals 2 and 1 are listed as 1, 2. An absent
  // ordinal sorts before any number and equal ones keep their order, so exports without ordinals
  // stay as the file has them.
  std::stable_sort(exports.begin(), exports.end(),
                   [](const plugin_format::PluginExport& a, const plugin_format::PluginExport& b) {
                     return a.ordinal < b.ordinal;
                   });
  std::vector<std::string> found;
  for (const plugin_format::PluginExport& entry : exports) {
    found.push_back((entry.name.empty() ? "(no name)" : entry.name) +
                    (entry.ordinal.has_value() ? " @" + std::to_string(*entry.ordinal) : ""));
  }
  std::vector<std::string> expected = isPe ? std::vector<std::string>{"GetName @1", "GetImages @2"}
                                           : std::vector<std::string>{"GetName", "GetImages"};
  // Both lists are sorted for the comparison, so the order in the file does not matter, while an
  // extra, missing or repeated export still makes them differ. The unsorted copy is kept for the
  // message.
  std::vector<std::string> sortedFound = found;
  std::sort(sortedFound.begin(), sortedFound.end());
  std::sort(expected.begin(), expected.end());
  std::string list;
  for (const std::string& entry : found) list += (list.empty() ? "" : ", ") + entry;
  if (sortedFound != expected) {
    Fail(row, row.where,
         "exports " + (list.empty() ? std::string("nothing") : list) + "; expected exactly " +
             (isPe ? "GetName @1, GetImages @2" : "GetName, GetImages"));
    return;
  }
  row.detail = list;
  if (file.pe.has_value()) CheckExportName(file, row);
}

// ---- resources -------------------------------------------------------------------------

// The area: its place, and its form (exactly the two resources, back to back, in their
// fixed order, each a 32-bit count and its bytes, nothing left over).
void CheckArea(const plugin_format::PluginFile& file, RuleResult& row, Findings& findings) {
  // Must come before file.Area() is called: the stored error explains why there is no area to
  // read, and becomes the row's detail.
  if (!file.areaError.empty()) {
    Fail(row, file.format == plugin_format::PluginKind::kPe ? ".rsrc" : "symbol tables",
         file.areaError);
    return;
  }
  // Counted separately, because reading one area says nothing about a second resource of the same
  // name. Both 0 and 2 copies fail, with the count in the message.
  if (file.pe.has_value()) {
    std::size_t copies = 0;
    for (const plugin_format::PeResource& resource : file.pe->resources) {
      if (resource.name == plugin_format::kAreaResourceName) ++copies;
    }
    if (copies != 1) {
      Fail(row, ".rsrc",
           std::to_string(copies) + " resources named " + plugin_format::kAreaResourceName +
               ", expected exactly one (RCDATA)");
      return;
    }
  }
  row.where = file.areaSource + ", byte offset " + FormatCount(file.areaOffset);
  const std::span<const std::byte> area = file.Area();
  // The layout is read as Velmara reads it (resources/), so both tell a fault alike.
  std::vector<resources::AreaEntry> entries;
  try {
    entries = resources::ReadResourceArea(area);
  } catch (const resources::ResourceAreaError& error) {
    Fail(row, row.where, error.what());
    return;
  }
  // A shorter list means the area ended between two entries. With one entry read, entries.size()
  // is 1, which is also the index of the first missing resource, so the message names that one.
  if (entries.size() < plugin_format::kResourceNames.size()) {
    Fail(row, row.where,
         "resource area ends after " + FormatByteCount(area.size()) + ", before " +
             resources::ResourceEntryName(entries.size()));
    return;
  }
  std::string layout;
  for (const resources::AreaEntry& entry : entries) {
    const std::string_view name = plugin_format::kResourceNames[entry.index];
    // Reached only once the whole area has proved well formed, so findings are filled for both
    // resources or for neither. A resource that is not the payload is taken as the name, which
    // holds while there are just these two.
    if (name == plugin_format::kPayloadResourceName)
      findings.payload = entry.bytes;
    else
      findings.name = Text(entry.bytes);
    layout += (layout.empty() ? "" : ", ") + std::string(name) + " (" +
              FormatByteCount(entry.bytes.size()) + " at area offset " + FormatCount(entry.offset) +
              ")";
  }
  row.detail = layout + "; " + FormatByteCount(area.size());
}

// Stops at the first byte outside 0x20 to 0x7E and gives its zero-based position. A UTF-8
// byte-order mark, for instance, fails at byte 0 with 0xEF, and a trailing line feed fails at the
// last byte.
void CheckNameText(const std::string& name, RuleResult& row) {
  row.where = std::string(plugin_format::kNameResourceName);
  if (name.empty()) {
    Fail(row, row.where, "the name is empty");
    return;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The cast maps bytes from 0x80 up to 128 to 255; as a signed char they would be negative and
    // Hex would not be given the plain byte value.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c > 0x7E) {
      Fail(row, row.where + " byte " + std::to_string(i),
           "byte " + Hex(c) + ": the name is ASCII text without a byte-order mark, NUL or " +
               "line end");
      return;
    }
  }
  row.detail = "\"" + name + "\", " + std::to_string(name.size()) + " bytes of ASCII";
}

// ---- payload ---------------------------------------------------------------------------

void CheckContainer(std::span<const std::byte> payload, RuleResult& row, Findings& findings) {
  row.where = std::string(plugin_format::kPayloadResourceName) + " byte 0";
  try {
    const resources::LzmaAloneHeader header = resources::ParseLzmaAloneHeader(payload);
    if (header.properties != resources::kLzmaProperties) {
      Fail(row, row.where, "properties byte " + Hex(header.properties) + ", expected 0x5d");
      return;
    }
    if (header.dictionarySize != resources::kLzmaDictionarySize) {
      // The dictionary size comes right after the one properties byte, hence byte 1 here and byte
      // 0 in the row's default place.
      Fail(
          row, std::string(plugin_format::kPayloadResourceName) + " byte 1",
          "dictionary size " + FormatCount(header.dictionarySize) + ", expected 8,388,608 (8 MiB)");
      return;
    }
    findings.stream = resources::DecodeLzmaAlone(payload);
    row.detail = "properties 0x5d, dictionary 8 MiB, stated size " +
                 FormatCount(header.uncompressedSize) +
                 " decoded exactly, no end marker, nothing after (" + FormatCount(payload.size()) +
                 " bytes)";
  } catch (const resources::ContainerError& error) {
    Fail(row, row.where, error.what());
  }
}

// Leaves out what a record does not have. One with object id 3, reference 5 and the name config
// reads as its type name followed by: id 3 -> 5 "config".
std::string Describe(const records::RecordInfo& record) {
  std::string text = records::RecordTypeName(record.type);
  if (record.objectId.has_value()) text += " id " + std::to_string(*record.objectId);
  if (record.reference.has_value()) text += " -> " + std::to_string(*record.reference);
  if (!record.name.empty()) text += " \"" + record.name + "\"";
  return text;
}

// Compares structure only; differing values inside records of equal size are left to the byte
// comparison in CheckRecords. Offset and index are not compared either, since a record of another
// size is already reported where it stands.
bool SameRecord(const records::RecordInfo& a, const records::RecordInfo& b) {
  return a.type == b.type && a.objectId == b.objectId && a.reference == b.reference &&
         a.name == b.name && a.size == b.size;
}

// The stream is exactly what the binder writes for the image set it holds: every record in
// its order with its ids, and every byte.
void CheckRecords(const std::vector<std::byte>& stream, RuleResult& row, Findings& findings) {
  row.where = "record stream";
  namespace records = quillora::records;
  try {
    const records::Graph found = records::ReadGraph(stream);
    imageset::ImageSet imageSet = imageset::DecodeImageSet(stream);
    const std::vector<std::byte> written = imageset::EncodeImageSet(imageSet);
    const records::Graph expected = records::ReadGraph(written);
    // The shorter length keeps both lists in range. With 12 records found and 14 expected, the 12
    // pairs are compared first, and only if they agree is the count itself reported.
    const std::size_t common = std::min(found.records.size(), expected.records.size());
    for (std::size_t i = 0; i < common; ++i) {
      const records::RecordInfo& have = found.records[i];
      const records::RecordInfo& want = expected.records[i];
      if (!SameRecord(have, want)) {
        Fail(row, "record " + std::to_string(have.index) + " at byte " + FormatCount(have.offset),
             "found " + Describe(have) + " (" + FormatCount(have.size) + " bytes), expected " +
                 Describe(want) + " (" + FormatCount(want.size) + " bytes)");
        return;
      }
    }
    if (found.records.size() != expected.records.size()) {
      Fail(row, row.where,
           FormatCount(found.records.size()) + " records, expected " +
               FormatCount(expected.records.size()));
      return;
    }
    if (stream != written) {
      // This form of mismatch takes no end for the second range, so written must be at least as
      // long as stream. Keep it behind the tests of record sizes and record count.
      const auto mismatch = std::mismatch(stream.begin(), stream.end(), written.begin());
      const auto offset = static_cast<std::size_t>(mismatch.first - stream.begin());
      std::size_t index = 0;
      // The last record starting at or before the difference is the one that holds it. With
      // records at offsets 0, 17 and 40 and a difference at byte 25, the record at 17 is named.
      for (const records::RecordInfo& record : found.records) {
        if (record.offset <= offset) index = record.index;
      }
      Fail(row, "record " + std::to_string(index) + ", byte " + FormatCount(offset),
           "a value differs from what the binder writes for this image set");
      return;
    }
    // get_if gives null both for a null pointer and for a value of another type, so one test
    // covers a missing entry and a wrong one.
    const auto* bitmaps =
        std::get_if<imageset::BitmapDictionary>(imageSet.Find(imageset::kBitmapsKey));
    if (bitmaps != nullptr) {
      std::vector<std::string> keys;
      for (const auto& entry : *bitmaps) keys.push_back(entry.first);
      // Strings compare byte by byte, not as numbers: "1", "10", "2" is in order, while "1", "2",
      // "10" is not.
      if (!std::is_sorted(keys.begin(), keys.end())) {
        Fail(row, "\"bitmaps\"", "the bitmap keys are not in ordinal order");
        return;
      }
    }
    row.detail = FormatCount(found.records.size()) + " records as the binder writes them, " +
                 FormatCount(stream.size()) + " bytes";
    // Done last, since bitmaps points into imageSet until here, and only on success, so the
    // description and frame rows run just for a stream that passed.
    findings.imageSet = std::move(imageSet);
  } catch (const std::exception& error) {
    Fail(row, row.where, error.what());
  }
}

// Null when the key is absent or its value is not a string; callers must test for it.
const std::string* StringEntry(const imageset::ImageSet& imageSet, std::string_view key) {
  return std::get_if<std::string>(imageSet.Find(key));
}

// The first line (1-based) where two texts differ.
std::size_t FirstDifferentLine(const std::string& a, const std::string& b) {
  const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return 1 + static_cast<std::size_t>(std::count(a.begin(), mismatch.first, '\n'));
}

// Works from form to meaning: the text is parsed, then compared with its own rewriting, and only
// then are its values held against the bitmaps. An exception from the parser or from
// CheckAnimationConfig fails the row with its message.
void CheckDescription(const imageset::ImageSet& imageSet, RuleResult& row) {
  row.where = "\"config\"";
  const std::string* text = StringEntry(imageSet, imageset::kConfigKey);
  const auto* bitmaps =
      std::get_if<imageset::BitmapDictionary>(imageSet.Find(imageset::kBitmapsKey));
  if (text == nullptr || bitmaps == nullptr) {
    Fail(row, row.where, "the image set has no \"config\" text or no \"bitmaps\"");
    return;
  }
  try {
    const imageset::AnimationConfig config = imageset::ParseAnimationConfig(*text);
    // Writing the parsed description again gives the one accepted spelling, so differences in
    // spacing, member order or line ends show up although the values are the same.
    const std::string stored = imageset::WriteAnimationConfigText(config);
    if (stored != *text) {
      Fail(row, "\"config\" line " + std::to_string(FirstDifferentLine(*text, stored)),
           "not in the stored text form (members in order, two-space indent, one member per "
           "line, CR LF, no line end after the last brace)");
      return;
    }
    std::vector<std::string> keys;
    for (const auto& entry : *bitmaps) keys.push_back(entry.first);
    imageset::CheckAnimationConfig(config, keys);
    for (const auto& [key, bitmap] : *bitmaps) {
      // The size must match exactly, not merely fit: a 64x32 bitmap under a MaxSize of 64x64
      // fails. The first bitmap that differs ends the check.
      if (bitmap.width != config.MaxSize_W || bitmap.height != config.MaxSize_H) {
        Fail(row, "\"bitmaps\" \"" + key + "\"",
             std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height) +
                 ", but MaxSize is " + std::to_string(config.MaxSize_W) + "x" +
                 std::to_string(config.MaxSize_H));
        return;
      }
    }
    for (const imageset::FrameSpec& frame : config.Frames) {
      if (frame.X != 0 || frame.Y != 0) {
        Fail(row, "\"config\" frame " + std::to_string(frame.Frame),
             "at " + std::to_string(frame.X) + ", " + std::to_string(frame.Y) +
                 "; every frame stands at 0, 0");
        return;
      }
    }
    row.detail = std::to_string(config.Frames.size()) +
                 (config.Frames.size() == 1 ? " frame, " : " frames, ") +
                 FormatCount(text->size()) + " bytes in the stored text form";
  } catch (const std::exception& error) {
    Fail(row, row.where, error.what());
  }
}

// Needs only the image set, so it runs even when the description row has failed. An absent
// dictionary and an empty one get the same message.
void CheckFrames(const imageset::ImageSet& imageSet, RuleResult& row) {
  row.where = "\"bitmaps\"";
  const auto* bitmaps =
      std::get_if<imageset::BitmapDictionary>(imageSet.Find(imageset::kBitmapsKey));
  if (bitmaps == nullptr || bitmaps->Size() == 0) {
    Fail(row, row.where, "the image set holds no frame images");
    return;
  }
  for (const auto& [key, bitmap] : *bitmaps) {
    try {
      // The width and height recorded beside the image are passed along for the check. A throw is
      // caught inside the loop, so that the row can name the key of the image at fault.
      png::CheckFramePng(bitmap.png, bitmap.width, bitmap.height);
    } catch (const std::exception& error) {
      Fail(row, "\"bitmaps\" \"" + key + "\"", error.what());
      return;
    }
  }
  row.detail = std::to_string(bitmaps->Size()) +
               " PNG files in the stored form (IHDR RGBA 8-bit, gAMA, pHYs, one IDAT, IEND)";
}

// ---- identity --------------------------------------------------------------------------

const std::vector<std::string_view> kIdentityKeys = {
    "Comments",     "CompanyName",    "FileDescription", "FileVersion",
    "InternalName", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
    "ProductName",  "ProductVersion", "Assembly Version"};

// Goes from the strings' presence to their values, and stops at the first fault. The later steps
// rely on the earlier ones: identity is dereferenced only after the error and absence tests, and
// the keys only after the loop has found them.
void CheckIdentity(const plugin_format::PluginFile& file, const Findings& findings,
                   RuleResult& row) {
  row.where = file.format == plugin_format::PluginKind::kPe ? "VERSIONINFO"
                                                            : plugin_format::kIdentitySection;
  if (!file.identityError.empty()) {
    Fail(row, row.where, file.identityError);
    return;
  }
  if (!file.identity.has_value()) {
    Fail(row, row.where, "the file carries no identity");
    return;
  }
  const plugin_format::ModuleIdentity& identity = *file.identity;
  row.where = identity.source;
  for (std::size_t i = 0; i < kIdentityKeys.size(); ++i) {
    // Position counts as well as spelling. The size is tested first so that a short list is not
    // read past its end: with ten strings, the message says that entry 11 is missing.
    if (i >= identity.strings.size() || identity.strings[i].first != kIdentityKeys[i]) {
      Fail(row, row.where,
           "entry " + std::to_string(i + 1) + " is " +
               (i < identity.strings.size() ? "\"" + identity.strings[i].first + "\""
                                            : std::string("missing")) +
               ", expected \"" + std::string(kIdentityKeys[i]) + "\"");
      return;
    }
  }
  // Null when the record stream failed or holds no version text. The version comparisons are then
  // left out without failing the row, and the detail says "(unchecked)".
  const std::string* version = findings.imageSet.has_value()
                                   ? StringEntry(*findings.imageSet, imageset::kVersionKey)
                                   : nullptr;
  if (version != nullptr) {
    std::vector<std::pair<std::string, std::string>> versions = {
        {"FileVersion", *identity.Find("FileVersion")},
        {"ProductVersion", *identity.Find("ProductVersion")},
        {"Assembly Version", *identity.Find("Assembly Version")}};
    // A DLL also states its versions in the fixed part, so five values are compared with the image
    // set's version instead of three.
    if (identity.format == plugin_format::PluginKind::kPe) {
      versions.emplace_back("the fixed part's file version", identity.fileVersion);
      versions.emplace_back("the fixed part's product version", identity.productVersion);
    }
    for (const auto& [what, value] : versions) {
      if (value != *version) {
        Fail(row, row.where,
             what + " is \"" + value + "\", but the image set's version is \"" + *version + "\"");
        return;
      }
    }
  }
  if (identity.format == plugin_format::PluginKind::kPe) {
    // The fixed part of a DLL's version block: VOS__WINDOWS32, VFT_DLL, no flags.
    const std::vector<std::tuple<const char*, std::uint32_t, std::uint32_t>> fields = {
        {"dwFileFlagsMask", identity.fileFlagsMask, 0x3F},
        {"dwFileFlags", identity.fileFlags, 0},
        {"dwFileOS", identity.fileOs, 4},
        {"dwFileType", identity.fileType, 2},
        {"dwFileSubtype", identity.fileSubtype, 0}};
    for (const auto& [field, value, expected] : fields) {
      if (value != expected) {
        Fail(row, row.where + ", fixed part",
             std::string(field) + " is " + Hex(value) + ", expected " + Hex(expected));
        return;
      }
    }
  }
  const std::string fileName = file.path.filename().string();
  for (const char* key : {"InternalName", "OriginalFilename"}) {
    // These two strings carry the full file name, while the name resource is compared with the
    // stem further down. For Brindleway_16.dll the strings must be "Brindleway_16.dll" and the
    // resource "Brindleway_16".
    if (*identity.Find(key) != fileName) {
      Fail(row, row.where,
           std::string(key) + " is \"" + *identity.Find(key) + "\", but the file is \"" + fileName +
               "\"");
      return;
    }
  }
  // The name is empty here when the area failed or VerifyPlugin dropped a malformed text; the
  // comparison is then left out, as that fault already has its own row.
  if (findings.name.has_value() && *findings.name != file.path.stem().string()) {
    Fail(row, std::string(plugin_format::kNameResourceName),
         "the name \"" + *findings.name + "\" is not the file's name without its extension, \"" +
             file.path.stem().string() + "\"");
    return;
  }
  row.detail = "versions " +
               (version != nullptr ? "\"" + *version + "\"" : std::string("(unchecked)")) +
               " throughout, file names \"" + fileName + "\"";
}

void CheckChecksum(const plugin_format::PluginFile& file, RuleResult& row) {
  if (!file.pe.has_value()) {
    // Not applicable differs from a skip: the rule has no meaning for this format, whereas a skip
    // says an earlier failure prevented the check.
    row.status = Status::kNotApplicable;
    row.detail = "ELF files carry no checksum";
    return;
  }
  row.where = "CheckSum at byte offset " + FormatCount(file.pe->checksumAt);
  // Both values were worked out when the file was read; here they are only compared. A stored 0
  // gets no exemption and must match like any other value.
  if (file.pe->storedChecksum != file.pe->computedChecksum) {
    Fail(row, row.where,
         "stated " + Hex(file.pe->storedChecksum) + ", the file's checksum is " +
             Hex(file.pe->computedChecksum));
    return;
  }
  row.detail = Hex(file.pe->storedChecksum);
}

}  // namespace

std::string_view StatusName(Status status) noexcept {
  switch (status) {
    case Status::kPass:
      return "pass";
    case Status::kFail:
      return "fail";
    case Status::kSkip:
      return "skip";
    case Status::kNotApplicable:
      return "n/a";
  }
  // Reached only for a value outside the enumerators, which is then shown as a failure and not as
  // a pass.
  return "fail";
}

// The order of calls matters, as later checks read what earlier ones put into findings. A failed
// rule does not end the run, so the caller receives the same set of rows for any file that is
// checked to the end.
std::vector<RuleResult> VerifyPlugin(const plugin_format::PluginFile& file,
                                     const VerifyOptions& options) {
  Rows rows;
  Findings findings;
  CheckModuleKind(file, rows.Add("module_kind", "a 64-bit shared library for x86-64"));
  CheckExports(
      file,
      rows.Add("exports", "exports GetName and GetImages, nothing else, under the file's name"));

  RuleResult& area = rows.Add("resource_area", "resource area: its name and form");
  CheckArea(file, area, findings);
  // Asks whether a name was read, not whether it has text: an empty name resource still gets its
  // own failed row, and the skip is kept for an area that could not be read.
  if (findings.name.has_value()) {
    RuleResult& name = rows.Add("name_resource", "name resource text");
    CheckNameText(*findings.name, name);
    // The identity compares the name with the file's only when the name itself is sound.
    if (name.status != Status::kPass) findings.name.reset();
  } else {
    rows.Skip("name_resource", "name resource text", "the resource area");
  }
  if (findings.payload.has_value()) {
    CheckContainer(*findings.payload, rows.Add("container", "LZMA-Alone container"), findings);
  } else {
    rows.Skip("container", "LZMA-Alone container", "the resource area");
  }
  if (findings.stream.has_value()) {
    CheckRecords(*findings.stream, rows.Add("records", "record stream"), findings);
  } else {
    rows.Skip("records", "record stream", "the container");
  }
  // Both rows depend on the same image set and are skipped together when the record stream did not
  // pass.
  if (findings.imageSet.has_value()) {
    CheckDescription(*findings.imageSet, rows.Add("description", "animation description"));
    CheckFrames(*findings.imageSet, rows.Add("frames", "frame images' stored form"));
  } else {
    rows.Skip("description", "animation description", "the record stream");
    rows.Skip("frames", "frame images' stored form", "the record stream");
  }
  // Runs whatever the earlier rows said, because the identity is stored apart from the resource
  // area; findings only decide which cross-checks are possible.
  CheckIdentity(file, findings, rows.Add("identity", "identity: versions and names"));
  CheckChecksum(file, rows.Add("pe_checksum", "PE header checksum"));

  // The last row added, so this reference stays valid while it is filled in below.
  RuleResult& signature = rows.Add("signature", "signature");
  if (!file.pe.has_value()) {
    signature.status = Status::kNotApplicable;
    signature.detail = "ELF files carry no Authenticode signature";
  } else {
    // The two certificate files come from the caller's options. The result is copied into the row
    // whole, so a passing signature can state its place and detail too.
    const SignatureResult result = CheckSignature(file, options.caFile, options.tsaCaFile);
    signature.status = result.ok ? Status::kPass : Status::kFail;
    signature.where = result.where;
    signature.detail = result.detail;
  }
  return rows.Take();
}

}  // namespace quillora::host::verify
