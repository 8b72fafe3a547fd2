// Velmara has one decode: the streaming one, with nothing behind it to hide its faults.
// Every valid payload the tests make (the built-in animation's, frames of every PNG form
// and odd sizes, sets of many frames) decodes through it in every way a host can ask
// (0, 2 and 8 helpers, with and without a callback) to exactly what the step-by-step
// decode of the same records gives: the same keys in the same order, pixels and files.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "resources/lzma_alone.h"
#include "tests/png_forms.h"
#include "velmara/velmara.hpp"

namespace quillora::tests {
namespace {

struct ValidPayload {
  std::string name;
  std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<ValidPayload> ValidPayloads() {
  std::vector<ValidPayload> payloads;
  payloads.push_back(
      {"the built-in animation",
       ReadFile(std::string(QUILLORA_PACKED_RESOURCES_DIR) + "/DllTemplate.Images.lzma")});
  std::vector<std::vector<std::byte>> everyForm;
  std::uint32_t seed = 1;
  for (const PngForm& form : kPngForms) {
    // Odd sizes, so that every interlace pass and every partial byte of a row is there.
    std::vector<std::byte> png = MakePng(37, 23, form, false, seed++);
    payloads.push_back({std::string("one ") + form.name + " frame", PayloadOf({png})});
    everyForm.push_back(std::move(png));
  }
  payloads.push_back({"a frame of every form", PayloadOf(everyForm)});
  std::vector<std::vector<std::byte>> many;
  for (std::uint32_t n = 0; n < 40; ++n) {
    many.push_back(MakePng(1 + n % 9, 1 + n % 5, kStoredForm, false, n));
  }
  payloads.push_back({"40 small frames", PayloadOf(many)});
  payloads.push_back({"one 1 x 1 frame", PayloadOf({MakePng(1, 1, kStoredForm)})});
  return payloads;
}

// The step-by-step decode, the reference.
imageset::ImageSet Reference(const std::vector<std::uint8_t>& payload) {
  const std::vector<std::byte> records =
      resources::DecodeLzmaAlone(std::as_bytes(std::span(payload)));
  return imageset::DecodeImageSet(records);
}

TEST(StreamingDecode, EveryValidPayloadDecodesAloneToTheStepByStepResult) {
  for (const ValidPayload& valid : ValidPayloads()) {
    const imageset::ImageSet reference = Reference(valid.payload);
    const auto* referenceBitmaps =
        std::get_if<imageset::BitmapDictionary>(reference.Find(imageset::kBitmapsKey));
    ASSERT_NE(referenceBitmaps, nullptr) << valid.name;
    for (const std::uint32_t helpers : {0u, 2u, 8u}) {
      for (const bool told : {false, true}) {
        SCOPED_TRACE(valid.name + ", " + std::to_string(helpers) + " helpers" +
                     (told ? ", with a callback" : ""));
        VelmaraLimits limits = Velmara::DefaultLimits();
        limits.helperThreads = helpers;
        std::vector<std::string> toldKeys;
        Velmara::OnBitmap onBitmap;
        if (told) {
          onBitmap = [&toldKeys](const Velmara::BitmapReady& ready) {
            toldKeys.emplace_back(ready.key);
            return true;
          };
        }
        Velmara::ImageSet decoded;
        try {
          decoded =
              Velmara::DecodeImageSet(Velmara::Stream("payload", valid.payload), limits, onBitmap);
        } catch (const Velmara::Error& error) {
          ADD_FAILURE() << error.what();
          continue;
        }
        EXPECT_EQ(decoded.FindString(imageset::kVersionKey),
                  std::get<std::string>(*reference.Find(imageset::kVersionKey)));
        EXPECT_EQ(decoded.FindString(imageset::kConfigKey),
                  std::get<std::string>(*reference.Find(imageset::kConfigKey)));
        const auto bitmaps = decoded.FindBitmaps(imageset::kBitmapsKey);
        ASSERT_TRUE(bitmaps.has_value());
        ASSERT_EQ(bitmaps->Size(), referenceBitmaps->Size());
        for (std::size_t i = 0; i < bitmaps->Size(); ++i) {
          const Velmara::Bitmap bitmap = bitmaps->At(i);
          const auto& [key, expected] = referenceBitmaps->At(i);
          EXPECT_EQ(bitmap.key, key);
          EXPECT_EQ(bitmap.width, expected.width);
          EXPECT_EQ(bitmap.height, expected.height);
          EXPECT_TRUE(std::equal(bitmap.rgba.begin(), bitmap.rgba.end(), expected.rgba.begin(),
                                 expected.rgba.end()))
              << key;
          EXPECT_TRUE(std::equal(
              bitmap.png.begin(), bitmap.png.end(),
              reinterpret_cast<const std::uint8_t*>(expected.png.data()),
              reinterpret_cast<const std::uint8_t*>(expected.png.data()) + expected.png.size()))
              << key;
          if (told && i < toldKeys.size()) {
            EXPECT_EQ(toldKeys[i], key);
          }
        }
        if (told) {
          EXPECT_EQ(toldKeys.size(), referenceBitmaps->Size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillora::tests
