// velmara.hpp as a C++17 host sees it: this file is compiled with -std=c++17 (see
// CMakeLists.txt), so anything newer in the header fails the build. It reads the packed
// payload through the C++ layer: errors carry their status, views keep their image set.

#if __cplusplus != 201703L
#error "this test must be compiled as C++17"
#endif

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "velmara/velmara.hpp"

namespace {

std::vector<uint8_t> PackedPayload() {
  std::ifstream stream(QUILLORA_PACKED_RESOURCES_DIR "/DllTemplate.Images.lzma", std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

TEST(VelmaraCxx17, ReadsAnImageSetAndItsDescription) {
  const std::vector<uint8_t> payload = PackedPayload();
  std::optional<Velmara::Bitmap> first;
  {
    const Velmara::ImageSet images = Velmara::DecodeImageSet(Velmara::Stream("p", payload));
    EXPECT_EQ(images.FindString(VELMARA_KEY_VERSION).value_or(""), "1.0.4.0");
    EXPECT_EQ(images.Animation().totalDelay, 2070);
    first = images.FindBitmaps(VELMARA_KEY_BITMAPS)->At(images.Frame(0).bitmapIndex);
  }
  // The view outlives the ImageSet object it was read through.
  EXPECT_EQ(first->key, "1.png");
  EXPECT_EQ(first->rgba.size(), 300u * 300u * 4u);
  EXPECT_EQ(first->rgba[3], 0);
}

TEST(VelmaraCxx17, ErrorsCarryTheirStatus) {
  const std::vector<uint8_t> garbage = {1, 2, 3};
  try {
    (void)Velmara::DecodeImageSet(Velmara::Stream("garbage", garbage));
    ADD_FAILURE() << "decoded";
  } catch (const Velmara::Error& error) {
    EXPECT_EQ(error.Status(), VELMARA_STATUS_CONTAINER_DAMAGED);
    EXPECT_STREQ(error.StatusText(), "container damaged");
  }
  // A callback that stops the decode, and one that throws: the throw comes out as it was.
  const std::vector<uint8_t> payload = PackedPayload();
  int seen = 0;
  try {
    (void)Velmara::DecodeImageSet(Velmara::Stream("p", payload), std::nullopt,
                                  [&](const Velmara::BitmapReady&) { return ++seen < 2; });
    ADD_FAILURE() << "not stopped";
  } catch (const Velmara::Error& error) {
    EXPECT_EQ(error.Status(), VELMARA_STATUS_CANCELLED);
  }
  EXPECT_EQ(seen, 2);
  EXPECT_THROW((void)Velmara::DecodeImageSet(
                   Velmara::Stream("p", payload), std::nullopt,
                   [](const Velmara::BitmapReady&) -> bool { throw std::logic_error("host"); }),
               std::logic_error);
}

}  // namespace
