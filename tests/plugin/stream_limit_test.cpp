// The default limit on the record stream at its edge, VELMARA_DEFAULT_MAX_STREAM_SIZE: a
// set whose stream is exactly the limit decodes with the default limits, one byte more is
// refused before anything is decoded, by the decode and by the check the packer makes
// before it compresses (tests/pack/check_packer_limits.py packs a set just over it). The
// streams are made here: a long config text beside one 1 x 1 frame, sized to the byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "imageset/image_set.h"
#include "imageset/image_set_codec.h"
#include "png/frame_png.h"
#include "resources/lzma_alone.h"
#include "tests/velmara_status.h"
#include "velmara/velmara.h"

namespace quillora::tests {
namespace {

constexpr std::uint64_t kLimit = VELMARA_DEFAULT_MAX_STREAM_SIZE;

std::vector<std::byte> StreamWithConfig(std::size_t configLength) {
  imageset::BitmapDictionary bitmaps;
  imageset::Bitmap bitmap;
  bitmap.width = bitmap.height = 1;
  bitmap.png = png::WriteFramePng(std::vector<std::uint8_t>(4, 0), 1, 1);
  bitmaps.Add("1.png", std::move(bitmap));
  imageset::ImageSet imageSet;
  imageSet.Add(std::string(imageset::kVersionKey), std::string("1.0.0.0"));
  imageSet.Add(std::string(imageset::kConfigKey), std::string(configLength, ' '));
  imageSet.Add(std::string(imageset::kBitmapsKey), std::move(bitmaps));
  return imageset::EncodeImageSet(imageSet);
}

// A record stream of exactly size bytes (near the limit), and the config length it holds.
struct SizedStream {
  std::vector<std::byte> stream;
  std::size_t configLength = 0;
};
SizedStream StreamOfSize(std::uint64_t size) {
  // The text's length prefix takes 4 bytes for every length near the limit, so the rest
  // of the stream does not change with it.
  const std::size_t probe = static_cast<std::size_t>(size) - 4096;
  const std::size_t rest = StreamWithConfig(probe).size() - probe;
  SizedStream sized;
  sized.configLength = static_cast<std::size_t>(size) - rest;
  sized.stream = StreamWithConfig(sized.configLength);
  return sized;
}

struct EdgeCase {
  const char* name;
  std::uint64_t streamSize;
  const char* refusal;  // part of the message, or nullptr where the set decodes
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const EdgeCase& edge, std::ostream* os) { *os << edge.name; }

class DefaultStreamLimit : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(DefaultStreamLimit, DecodesUpToItAndRefusesPastIt) {
  const EdgeCase& edge = GetParam();
  const SizedStream sized = StreamOfSize(edge.streamSize);
  ASSERT_EQ(sized.stream.size(), edge.streamSize);

  // The packer's check, made on the stream before it is compressed.
  if (edge.refusal == nullptr) {
    EXPECT_NO_THROW(resources::CheckStreamSize(sized.stream.size()));
  } else {
    try {
      resources::CheckStreamSize(sized.stream.size());
      ADD_FAILURE() << "the packer's check let " << edge.streamSize << " bytes through";
    } catch (const resources::ContainerError& error) {
      EXPECT_EQ(error.Fault(), resources::ContainerFault::kTooLarge);
      EXPECT_NE(std::string(error.what()).find(edge.refusal), std::string::npos) << error.what();
    }
  }

  // The decode, with the default limits.
  const std::vector<std::byte> container = resources::EncodeLzmaAlone(sized.stream, {}, 1);
  const auto* data = reinterpret_cast<const std::uint8_t*>(container.data());
  intptr_t handle = 42;
  const int32_t status = Velmara_DecodeImageSet("edge.lzma", data, container.size(), nullptr,
                                                nullptr, nullptr, &handle);
  if (edge.refusal != nullptr) {
    EXPECT_TRUE(FailedWith(status, VELMARA_STATUS_OVER_LIMIT, edge.refusal));
    EXPECT_EQ(handle, 42);
    return;
  }
  ASSERT_EQ(status, VELMARA_OK) << Velmara_LastError();
  const char* config = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(Velmara_ImageSetString(handle, 1, &config, &length), VELMARA_OK);
  EXPECT_EQ(length, sized.configLength);
  EXPECT_EQ(Velmara_HandleFree(handle), VELMARA_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Edge, DefaultStreamLimit,
    ::testing::Values(EdgeCase{"AtTheLimit", kLimit, nullptr},
                      EdgeCase{"OneByteOver", kLimit + 1,
                               "stated uncompressed size of 25,165,825 bytes is over the limit "
                               "of 25,165,824 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::tests
