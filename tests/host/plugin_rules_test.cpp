// The rules of a plug-in's resource area, one damaged area per rule: the built plug-in
// read from its bytes, its area replaced in memory by one whose payload or name breaks
// exactly one rule (made here with the project's own encoders), and each fails on its
// own row only; the rows that build on it are skipped, never failed.

#include "host/verify/plugin_rules.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/plugin_contents.h"
#include "plugin_format/plugin_file.h"
#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"
#include "resources/resource_area.h"
#include "plugin_format/format_names.h"

namespace quillora::host::verify {
namespace {

using Bytes = std::vector<std::byte>;

// The view's length sets the size, so a NUL inside the text is kept and no terminator is added.
// WithTextChunk relies on this for the NUL in its chunk body.
Bytes AsBytes(std::string_view text) {
  const auto* first = reinterpret_cast<const std::byte*>(text.data());
  return {first, first + text.size()};
}

// The contents of a resource area taken apart, so that a damage case can change the payload or the
// name and have AreaOf build a well-formed area around the change.
struct Resources {
  Bytes payload;
  std::string name;
};

// The file is read on the first call and kept for the rest of the run. Callers share this one
// object through a const reference, so a changed file has to start from a copy, as in WithArea.
const plugin_format::PluginFile& Good() {
  static const plugin_format::PluginFile file = plugin_format::ReadPluginFile(QUILLORA_GOOD_PLUGIN);
  return file;
}

// Both lookups are dereferenced directly, so the built plug-in has to hold a payload and a name.
// The result owns copies of both, which leaves a case free to edit them.
Resources GoodResources() {
  const plugin_format::PluginFile& file = Good();
  const auto payload = FindAreaResource(file, std::string(plugin_format::kPayloadResourceName));
  const auto name = FindAreaResource(file, std::string(plugin_format::kNameResourceName));
  return {Bytes(payload->begin(), payload->end()),
          std::string(reinterpret_cast<const char*>(name->data()), name->size())};
}

// The payload goes in first and the name second; the case that cuts bytes off the end counts on
// the name standing last. The parameter shares its name with a namespace, but a name before :: is
// looked up among namespaces and types, so the call still finds WriteResourceArea.
Bytes AreaOf(const Resources& resources) {
  const Bytes name = AsBytes(resources.name);
  // The spans own nothing, so name has to be a local that lives until the area is written.
  const std::vector<std::span<const std::byte>> contents = {resources.payload, name};
  return resources::WriteResourceArea(contents);
}

// The good file with its area replaced by area.
plugin_format::PluginFile WithArea(const Bytes& area) {
  plugin_format::PluginFile file = Good();
  Bytes bytes(file.bytes.begin(),
              file.bytes.begin() + static_cast<std::ptrdiff_t>(file.areaOffset));
  bytes.insert(bytes.end(), area.begin(), area.end());
  // The tail starts where the old area ended. With an old area of 200 bytes at offset 1,000 it is
  // copied from byte 1,200, however long the new area is.
  bytes.insert(bytes.end(),
               file.bytes.begin() + static_cast<std::ptrdiff_t>(file.areaOffset + file.areaSize),
               file.bytes.end());
  file.bytes = std::move(bytes);
  // Set after the tail is copied, because that copy still needs the old size. The area's offset
  // stays right, as nothing before it has moved.
  file.areaSize = area.size();
  return file;
}

// The payload of an image set changed by change, re-encoded as the packer encodes it.
Bytes Repacked(const std::function<imageset::ImageSet(const imageset::ImageSet&)>& change) {
  // Unpacks in two steps, LZMA container and then records, and packs again in the reverse order.
  // The container is therefore well formed around the changed set, and the failure falls on a row
  // about the contents.
  const imageset::ImageSet good =
      imageset::DecodeImageSet(resources::DecodeLzmaAlone(GoodResources().payload));
  return resources::EncodeLzmaAlone(imageset::EncodeImageSet(change(good)));
}

// A copy of the image set with the value of key replaced.
imageset::ImageSet Replaced(const imageset::ImageSet& imageSet, std::string_view key,
                            imageset::ImageSetValue value) {
  // Rebuilt entry by entry so that the order of the entries stays as it was. A key that is not in
  // the set gives an unchanged copy.
  imageset::ImageSet changed;
  for (const auto& [entryKey, entryValue] : imageSet) {
    changed.Add(entryKey, entryKey == key ? value : entryValue);
  }
  return changed;
}

// The reference points into the given image set and is good only as long as that set lives. A
// value of another type makes std::get throw.
const imageset::BitmapDictionary& BitmapsOf(const imageset::ImageSet& imageSet) {
  return std::get<imageset::BitmapDictionary>(*imageSet.Find(imageset::kBitmapsKey));
}

// A PNG with a tEXt chunk after IHDR: still a PNG, no longer in the stored form.
Bytes WithTextChunk(std::span<const std::byte> png) {
  // The NUL that ends the keyword is added as a character of its own, since a literal with a NUL
  // inside would be cut off there when turned into a string.
  const std::string body = std::string("tEXt") + "Comment" + '\0' + "added";
  Bytes chunk;
  // The length field counts the data without the four type letters: the body has 4 + 7 + 1 + 5 =
  // 17 bytes, so the length is 13, written high byte first as 00 00 00 0D.
  const auto length = static_cast<std::uint32_t>(body.size() - 4);
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(std::byte((length >> shift) & 0xFF));
  const Bytes bodyBytes = AsBytes(body);
  chunk.insert(chunk.end(), bodyBytes.begin(), bodyBytes.end());
  // The checksum covers the type letters and the data but not the length field. It has to be
  // right, or the PNG would be broken and not merely in another form.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(std::byte((crc >> shift) & 0xFF));
  // 8 signature bytes and an IHDR chunk of 4 + 4 + 13 + 4 bytes make 33. The input has to be at
  // least that long.
  Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// With toLf set, each carriage return is dropped, so "a\r\nb" becomes "a\nb". Without it the text
// comes back unchanged.
std::string Crlf(std::string text, bool toLf) {
  if (!toLf) return text;
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// The area is a function and not ready-made bytes, so the plug-in is read when a case runs and not
// while the cases are being registered.
struct DamageCase {
  const char* label;
  std::function<Bytes()> area;
  const char* failingRule;
  const char* messagePart;
};

class DamagedArea : public ::testing::TestWithParam<DamageCase> {};

// The counterpart of the damage cases: a rule that failed on the undamaged file as well would make
// their results meaningless.
TEST(PluginRules, TheBuiltPluginPassesEveryRule) {
  for (const RuleResult& row : VerifyPlugin(Good())) {
    EXPECT_TRUE(row.status == Status::kPass || row.status == Status::kNotApplicable)
        << row.id << ": " << row.detail << " [" << row.where << "]";
  }
}

TEST_P(DamagedArea, FailsOnItsOwnRowOnly) {
  const DamageCase& damage = GetParam();
  const std::vector<RuleResult> rows = VerifyPlugin(WithArea(damage.area()));
  // Without this flag a rule id that is absent from the rows would let the case pass with nothing
  // compared.
  bool seen = false;
  for (const RuleResult& row : rows) {
    if (row.id == damage.failingRule) {
      seen = true;
      EXPECT_EQ(row.status, Status::kFail) << row.detail;
      EXPECT_NE(row.detail.find(damage.messagePart), std::string::npos)
          << row.detail << " [" << row.where << "]";
      if (row.id == std::string("resource_area")) {
        // The same words as Velmara's lookup (info, export) gives for the same area.
        const Bytes area = damage.area();
        // The damage function is called a second time and builds the same bytes again. A lookup
        // that throws nothing is a failure here, since verify has refused this area.
        try {
          (void)resources::FindResource(area, plugin_format::kPayloadResourceName);
          ADD_FAILURE() << "the lookup accepts what verify refuses: " << row.detail;
        } catch (const resources::ResourceAreaError& error) {
          EXPECT_EQ(row.detail, error.what());
        }
      }
    } else {
      // Rows other than the damaged one may pass, be skipped or not apply; the one status ruled
      // out is a failure.
      EXPECT_NE(row.status, Status::kFail) << row.id << ": " << row.detail;
    }
  }
  EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(
    OneRuleEach, DamagedArea,
    ::testing::Values(
        DamageCase{"bytes_after_the_last_resource",
                   [] {
                     Bytes area = AreaOf(GoodResources());
                     // The three added bytes are zero and belong to no resource, while both
                     // resources before them stay whole.
                     area.resize(area.size() + 3);
                     return area;
                   },
                   "resource_area", "3 bytes after its last resource, at offset "},
        DamageCase{"a_name_count_past_the_area",
                   [] {
                     Bytes area = AreaOf(GoodResources());
                     // The cut takes the last two bytes of the name but leaves its stored count
                     // alone: 13 bytes are announced and 11 are left. The 11 in the expected
                     // message depends on the length of the built plug-in's name.
                     area.resize(area.size() - 2);
                     return area;
                   },
                   "resource_area", " bytes, but only 11 follow"},
        DamageCase{"a_name_with_a_line_end",
                   [] {
                     Resources resources = GoodResources();
                     resources.name += "\r\n";
                     return AreaOf(resources);
                   },
                   "name_resource", "line end"},
        DamageCase{"a_dictionary_of_4_MiB",
                   [] {
                     Resources resources = GoodResources();
                     // In the LZMA header, byte 0 holds the properties and bytes 1 to 4 the
                     // dictionary size, low byte first. Byte 3 counts in units of 65,536, so 0x40
                     // gives 64 * 65,536 = 4,194,304 with the other three at zero.
                     resources.payload[3] = std::byte{0x40};
                     return AreaOf(resources);
                   },
                   "container", "dictionary size 4,194,304"},
        DamageCase{"properties_0x5e",
                   [] {
                     Resources resources = GoodResources();
                     // 0x5E is 94 = (2 * 5 + 0) * 9 + 4, a setting that the LZMA format itself
                     // allows, so the row has to fail on the exact value and not on the range.
                     resources.payload[0] = std::byte{0x5E};
                     return AreaOf(resources);
                   },
                   "container", "properties byte 0x5e"},
        DamageCase{"a_byte_after_the_data",
                   [] {
                     Resources resources = GoodResources();
                     // The area is written around the longer payload, so its counts agree and the
                     // extra byte shows up at the container row.
                     resources.payload.push_back(std::byte{0});
                     return AreaOf(resources);
                   },
                   "container", "follow"},
        DamageCase{"bitmaps_out_of_ordinal_order",
                   [] {
                     return AreaOf({Repacked([](const imageset::ImageSet& good) {
                                      imageset::BitmapDictionary reordered;
                                      const auto& bitmaps = BitmapsOf(good);
                                      // Counts down with an unsigned index: the test comes before
                                      // the decrement, so three bitmaps are visited as 2, 1, 0 and
                                      // an empty dictionary ends the loop at once.
                                      for (std::size_t i = bitmaps.Size(); i-- > 0;) {
                                        reordered.Add(bitmaps.At(i).first, bitmaps.At(i).second);
                                      }
                                      return Replaced(good, imageset::kBitmapsKey, reordered);
                                    }),
                                    GoodResources().name});
                   },
                   "records", "ordinal order"},
        DamageCase{"a_description_with_LF_line_ends",
                   [] {
                     return AreaOf({Repacked([](const imageset::ImageSet& good) {
                                      const auto& text =
                                          std::get<std::string>(*good.Find(imageset::kConfigKey));
                                      // Only the line ends change. The JSON still means the same,
                                      // so it is the form of the text that has to be noticed.
                                      return Replaced(good, imageset::kConfigKey, Crlf(text, true));
                                    }),
                                    GoodResources().name});
                   },
                   "description", "stored text form"},
        DamageCase{"a_frame_PNG_with_a_text_chunk",
                   [] {
                     return AreaOf({Repacked([](const imageset::ImageSet& good) {
                                      imageset::BitmapDictionary changed;
                                      for (const auto& [key, bitmap] : BitmapsOf(good)) {
                                        // A single frame is changed, on a copy because the decoded
                                        // dictionary is const. Its pixels stay the same, so the
                                        // extra chunk is all there is to find.
                                        imageset::Bitmap copy = bitmap;
                                        if (key == "3.png")
                                          copy.png = WithTextChunk(
                                              Bytes(bitmap.png.begin(), bitmap.png.end()));
                                        changed.Add(key, copy);
                                      }
                                      return Replaced(good, imageset::kBitmapsKey, changed);
                                    }),
                                    GoodResources().name});
                   },
                   "frames", "tEXt"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quillora::host::verify
