// ReadAndPack compresses the record stream while later frames are still being converted.
// It must give Pack's bytes and Pack's failures: the same stream, payload and area for a
// folder read however (as stored, converted, one thread or many, from files in memory),
// the reader's AssetError with every problem before anything of the pack, and the stream
// limit's refusal in the words a decode uses. The streaming encoder under it gives the
// same bytes however its input is cut. That these bytes are the ones the packer always
// wrote is check_pack_bytes.py's part.

#include "packer/packer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets_folder/asset_folder.h"
#include "imageset/animation_config.h"
#include "png/frame_png.h"
#include "resources/lzma_alone.h"
#include "tests/pack/pack_test_files.h"

namespace quillora::packer {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

using test::AsAnotherEncoderWritesIt;
using test::kAssets;
using test::ReadBytes;

void WriteBytes(const fs::path& path, std::span<const std::byte> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteBytes(path, std::as_bytes(std::span<const char>(text.data(), text.size())));
}

class PackFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cases may run at once, each in its own process: one folder per case.
    folder_ = fs::temp_directory_path() /
              (std::string("quillora_pack_streaming_test_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::copy(kAssets, folder_, fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(folder_); }

  [[nodiscard]] ReadAssets FromFolder() const {
    return [folder = folder_](const assets::ReadOptions& options) {
      return assets::ReadAssetFolder(folder, options);
    };
  }

  fs::path folder_;
};

void ExpectSameResources(const PackedResources& streamed, const PackedResources& packed) {
  EXPECT_EQ(streamed.stream, packed.stream);
  EXPECT_EQ(streamed.payload, packed.payload);
  EXPECT_EQ(streamed.name, packed.name);
  EXPECT_EQ(streamed.area, packed.area);
}

TEST(StreamingEncode, AnyCutOfTheInputGivesTheSameBytes) {
  const Bytes stream = Pack(assets::ReadAssetFolder(kAssets)).stream;
  const Bytes whole = resources::EncodeLzmaAlone(stream);
  // One byte at a time, an odd size across every boundary, and all that is asked for.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{4099}, stream.size()}) {
    SCOPED_TRACE("reads of at most " + std::to_string(cut) + " bytes");
    std::size_t given = 0;
    const Bytes streamed = resources::EncodeLzmaAloneStreaming([&](std::span<std::byte> buffer) {
      const std::size_t count = std::min({buffer.size(), cut, stream.size() - given});
      std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(given), count, buffer.begin());
      given += count;
      return count;
    });
    EXPECT_EQ(streamed, whole);
  }
}

TEST(StreamingEncode, WhatTheInputThrowsComesOut) {
  std::size_t calls = 0;
  try {
    (void)resources::EncodeLzmaAloneStreaming([&](std::span<std::byte> buffer) -> std::size_t {
      if (++calls == 3) throw std::invalid_argument("frames/3.png: damaged");
      std::fill(buffer.begin(), buffer.begin() + 100, std::byte{7});
      return 100;
    });
    FAIL() << "the encode did not stop";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "frames/3.png: damaged");
  }
  EXPECT_EQ(calls, 3u);
}

TEST_F(PackFolder, GivesPacksBytesHoweverTheFolderIsRead) {
  struct Case {
    const char* name;
    bool converted;  // every frame written as another encoder writes it
    unsigned threads;
    bool inMemory;  // through CheckAssetFiles, as a pack from pictures reads
  };
  const Case cases[] = {
      {"stored frames, one per core", false, 0, false},
      {"converted frames, one thread", true, 1, false},
      {"converted frames, three threads", true, 3, false},
      {"converted frames in memory", true, 0, true},
  };
  // Converted back to the stored form, the frames are the committed files again, so every
  // case packs to the folder's own resources.
  const PackedResources expected = Pack(assets::ReadAssetFolder(kAssets));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.converted) {
      for (const auto& entry : fs::directory_iterator(folder_ / "frames"))
        WriteBytes(entry.path(), AsAnotherEncoderWritesIt(ReadBytes(entry.path())));
    }
    ReadAssets read = FromFolder();
    if (test.inMemory) {
      assets::AssetFiles files;
      const auto text = [&](const char* file) {
        const Bytes bytes = ReadBytes(folder_ / file);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      };
      files.name = text("name.txt");
      files.version = text("version.txt");
      files.config = text("config.json");
      for (const auto& entry : fs::directory_iterator(folder_ / "frames"))
        files.frames.push_back({entry.path().filename().string(), ReadBytes(entry.path()), {}});
      read = [files](const assets::ReadOptions& options) {
        return assets::CheckAssetFiles(files, options, "the pictures");
      };
    }
    assets::ReadOptions readOptions;
    readOptions.threads = test.threads;
    std::atomic<std::size_t> converted{0};
    readOptions.framesConverted = [&](std::size_t, std::size_t) { ++converted; };
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    bool beyondTotal = false;
    PackOptions options;
    options.bytesCompressed = [&](std::uint64_t done, std::uint64_t total) {
      beyondTotal = beyondTotal || done > total;
      lastDone = done;
      lastTotal = total;
    };

    const ReadAndPacked streamed = ReadAndPack(read, readOptions, options);
    const assets::AssetFolder assets = read({});
    ExpectSameResources(streamed.resources, expected);
    // The folder comes back as the reader gives it, and the caller's callbacks still run.
    EXPECT_EQ(streamed.assets.name, assets.name);
    ASSERT_EQ(streamed.assets.frames.size(), assets.frames.size());
    for (std::size_t i = 0; i < assets.frames.size(); ++i) {
      EXPECT_EQ(streamed.assets.frames[i].png, assets.frames[i].png);
      EXPECT_EQ(streamed.assets.frames[i].change, assets.frames[i].change);
    }
    EXPECT_EQ(converted.load(), 14u);
    EXPECT_FALSE(beyondTotal);
    EXPECT_LE(lastDone, streamed.resources.stream.size());
    EXPECT_EQ(lastTotal, streamed.resources.stream.size());
  }
}

// What the reader refuses, ReadAndPack refuses alike: the same AssetError, every problem
// in it, whether the problems are found before the conversion starts or only by it.
TEST_F(PackFolder, RefusesWhatTheReaderRefusesWithEveryProblem) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> breakIt;
  };
  const auto truncate = [](const fs::path& path, std::size_t size) {
    Bytes bytes = ReadBytes(path);
    bytes.resize(size);
    WriteBytes(path, bytes);
  };
  const Case cases[] = {
      {"frames damaged, found only by their conversion",
       [&](const fs::path& folder) {
         truncate(folder / "frames/3.png", 200);
         truncate(folder / "frames/12.png", 5000);
       }},
      {"the last frame of the wrong size",
       [&](const fs::path& folder) {
         const std::vector<std::uint8_t> rgba(std::size_t{4} * 10 * 12, 0x80);
         WriteBytes(folder / "frames/14.png", png::WriteFramePng(rgba, 10, 12));
       }},
      {"a bad name and a damaged frame, found before and by the conversion",
       [&](const fs::path& folder) {
         WriteText(folder / "name.txt", "Brindle way");
         truncate(folder / "frames/1.png", 100);
       }},
      {"a frame the description does not name",
       [&](const fs::path& folder) {
         fs::copy_file(folder / "frames/1.png", folder / "frames/15.png");
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(folder_);
    fs::copy(kAssets, folder_, fs::copy_options::recursive);
    test.breakIt(folder_);
    std::string expected;
    std::vector<std::string> expectedProblems;
    try {
      (void)assets::ReadAssetFolder(folder_);
    } catch (const assets::AssetError& error) {
      expected = error.what();
      expectedProblems = error.Problems();
    }
    ASSERT_FALSE(expected.empty());
    try {
      (void)ReadAndPack(FromFolder());
      ADD_FAILURE() << "packed";
    } catch (const assets::AssetError& error) {
      EXPECT_EQ(error.what(), expected);
      EXPECT_EQ(error.Problems(), expectedProblems);
    }
  }
}

// Three frames of noise in the stored form, 2400 x 2400: a record stream over the 24 MiB
// that a decode allows, refused in Pack's words once the last frame is in.
TEST_F(PackFolder, RefusesARecordStreamOverTheLimitAsPackDoes) {
  constexpr std::uint32_t kSide = 2400;
  fs::remove_all(folder_ / "frames");
  fs::create_directories(folder_ / "frames");
  imageset::AnimationConfig config;
  config.MaxSize_W = config.MaxSize_H = kSide;
  std::uint32_t state = 0x2545F491u;
  for (std::int64_t frame = 1; frame <= 3; ++frame) {
    std::vector<std::uint8_t> rgba(std::size_t{kSide} * kSide * 4);
    for (std::uint8_t& byte : rgba) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    const std::string image = std::to_string(frame) + ".png";
    WriteBytes(folder_ / "frames" / image, png::WriteFramePng(rgba, kSide, kSide));
    config.Frames.push_back({frame, image, 0, 0, 100});
  }
  WriteText(folder_ / "config.json", imageset::WriteAnimationConfigText(config));

  std::string expected;
  try {
    (void)Pack(assets::ReadAssetFolder(folder_));
  } catch (const std::runtime_error& error) {
    expected = error.what();
  }
  ASSERT_EQ(expected.rfind("the record stream: stated uncompressed size of ", 0), 0u) << expected;
  try {
    (void)ReadAndPack(FromFolder());
    ADD_FAILURE() << "packed";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), expected);
  }
}

}  // namespace
}  // namespace quillora::packer
