// ReadAssetFolder's conversion spread over threads: the same folder gives the same frames,
// byte for byte, whether one thread converts them or many, and the progress callback
// counts every frame once, one call at a time.

#include "assets_folder/asset_folder.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/pack/pack_test_files.h"

namespace quillora::assets {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

using test::AsAnotherEncoderWritesIt;
using test::kAssets;
using test::ReadBytes;

class ConvertingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cases may run at once, each in its own process: one folder per case.
    folder_ = fs::temp_directory_path() /
              (std::string("quillora_asset_folder_test_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::copy(kAssets, folder_, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(folder_ / "frames")) {
      const Bytes png = AsAnotherEncoderWritesIt(ReadBytes(entry.path()));
      std::ofstream(entry.path(), std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(png.data()),
                 static_cast<std::streamsize>(png.size()));
    }
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(ConvertingFolder, OneThreadAndManyGiveTheSameFrames) {
  ReadOptions one;
  one.threads = 1;
  ReadOptions many;
  many.threads = 7;
  const AssetFolder alone = ReadAssetFolder(folder_, one);
  const AssetFolder spread = ReadAssetFolder(folder_, many);
  ASSERT_EQ(alone.frames.size(), 14u);
  ASSERT_EQ(spread.frames.size(), 14u);
  for (std::size_t i = 0; i < alone.frames.size(); ++i) {
    SCOPED_TRACE(alone.frames[i].key);
    EXPECT_EQ(alone.frames[i].key, spread.frames[i].key);
    EXPECT_EQ(alone.frames[i].png, spread.frames[i].png);
    EXPECT_EQ(alone.frames[i].change, "8-bit RGBA re-encoded in the stored form");
    // Written again in the stored form, each is the committed file itself: those are what
    // the same writer made of the same pixels.
    EXPECT_EQ(alone.frames[i].png, ReadBytes(kAssets / "frames" / alone.frames[i].key));
  }
  EXPECT_EQ(DescribeConversions(alone),
            std::vector<std::string>{
                "frames/1.png to 14.png (14 frames): 8-bit RGBA re-encoded in the stored form"});
}

TEST_F(ConvertingFolder, ProgressCountsEveryFrameOnceAtATime) {
  std::vector<std::size_t> counts;
  std::atomic<int> inside{0};
  bool overlapped = false;
  ReadOptions options;
  options.threads = 5;
  options.framesConverted = [&](std::size_t done, std::size_t total) {
    overlapped = overlapped || inside.fetch_add(1) != 0;
    EXPECT_EQ(total, 14u);
    counts.push_back(done);
    inside.fetch_sub(1);
  };
  (void)ReadAssetFolder(folder_, options);
  EXPECT_FALSE(overlapped);
  std::vector<std::size_t> expected;
  for (std::size_t n = 1; n <= 14; ++n) expected.push_back(n);
  EXPECT_EQ(counts, expected);
}

}  // namespace
}  // namespace quillora::assets
