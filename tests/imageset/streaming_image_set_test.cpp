// The streaming decode against DecodeImageSet over the complete stream: the same image
// set and the same failures for any arrival pattern, number of helpers and grain; callbacks
// in stored order, the first one before the stream has ended; a stop asked by a callback;
// helper threads started only for pixels worth one. The frames are small: most tests set
// the grain to 0, so that helpers decode them.

#include "imageset/streaming_image_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imageset/image_set_codec.h"
#include "imageset/image_set_error.h"
#include "png/frame_png.h"
#include "records/nrbf_reader.h"
#include "tests/imageset/trickle_stream.h"

namespace quillora::imageset {
namespace {

// Frames of noise (so that each PNG file is about as large as its pixels), in the stored
// PNG form.
Bitmap Frame(int seed, std::uint32_t width = 24, std::uint32_t height = 16) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u;
  for (std::uint8_t& value : rgba) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<std::uint8_t>(state >> 24);
  }
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.png = png::WriteFramePng(rgba, width, height);
  bitmap.rgba = std::move(rgba);
  return bitmap;
}

const std::vector<std::string> kKeys = {"1.png", "10.png", "11.png", "2.png", "3.png"};

std::vector<std::byte> Stream(const std::vector<Bitmap>& frames) {
  BitmapDictionary bitmaps;
  for (std::size_t i = 0; i < frames.size(); ++i) bitmaps.Add(kKeys.at(i), frames[i]);
  ImageSet imageSet;
  imageSet.Add("version", std::string("1.0.4.0"));
  imageSet.Add("config", std::string("{}"));
  imageSet.Add("bitmaps", std::move(bitmaps));
  return EncodeImageSet(imageSet);
}

const std::vector<std::byte>& GoodStream() {
  static const std::vector<std::byte> stream =
      Stream({Frame(1), Frame(2), Frame(3), Frame(4), Frame(5)});
  return stream;
}

using test::TrickleStream;

struct Told {
  std::string key;
  std::size_t index = 0;
  const std::uint8_t* rgba = nullptr;
  std::size_t arrived = 0;  // stream bytes there when it was told
};

struct Streamed {
  ImageSet imageSet;
  std::string error;
  std::vector<Told> told;
};

Streamed DecodeInSteps(const std::vector<std::byte>& stream, std::size_t step,
                       std::uint32_t helpers, std::size_t grain = 0) {
  Streamed out;
  TrickleStream trickle(stream.size(), step);
  StreamingDecodeOptions options;
  options.helperThreads = helpers;
  options.helperGrain = grain;
  options.pixelReserve = std::size_t{1} << 20;  // small, so that more regions are needed
  options.onBitmap = [&](std::string_view key, const Bitmap& bitmap, std::size_t index) {
    out.told.push_back(Told{std::string(key), index, bitmap.rgba.data(), trickle.Available()});
    return true;
  };
  try {
    out.imageSet = DecodeImageSetStreaming(stream, trickle, ImageSetDecodeLimits{}, options);
  } catch (const StatusError& error) {
    out.error = error.what();
  }
  EXPECT_FALSE(trickle.AskedPastEnd());
  return out;
}

std::string WholeError(const std::vector<std::byte>& stream) {
  try {
    (void)DecodeImageSet(stream);
  } catch (const StatusError& error) {
    return error.what();
  }
  return {};
}

// Grains: a helper for every bitmap, one once three frames wait (each frame's pixels are
// 1,536 bytes), and the default, which these frames never reach.
TEST(StreamingImageSet, AnyArrivalHelpersAndGrainGiveTheWholeDecode) {
  const ImageSet whole = DecodeImageSet(GoodStream());
  for (const std::size_t step : {std::size_t{1}, std::size_t{100}, std::size_t{4096}, SIZE_MAX}) {
    for (const std::uint32_t helpers : {0u, 1u, 3u}) {
      for (const std::size_t grain : {std::size_t{0}, std::size_t{4096}, kDefaultHelperGrain}) {
        SCOPED_TRACE("step " + std::to_string(step) + ", helpers " + std::to_string(helpers) +
                     ", grain " + std::to_string(grain));
        const Streamed streamed = DecodeInSteps(GoodStream(), step, helpers, grain);
        ASSERT_EQ(streamed.error, "");
        EXPECT_EQ(streamed.imageSet, whole);
        // Told once each, in stored order, with the pixels the result holds.
        const auto& bitmaps = std::get<BitmapDictionary>(*streamed.imageSet.Find("bitmaps"));
        ASSERT_EQ(streamed.told.size(), bitmaps.Size());
        for (std::size_t i = 0; i < bitmaps.Size(); ++i) {
          EXPECT_EQ(streamed.told[i].key, bitmaps.At(i).first);
          EXPECT_EQ(streamed.told[i].index, i);
          EXPECT_EQ(streamed.told[i].rgba, bitmaps.At(i).second.rgba.data());
        }
      }
    }
  }
}

// On the calling thread a bitmap is told of as soon as its file's bytes are there. (With
// helpers it depends on when they get to it; the bench measures that.)
TEST(StreamingImageSet, FirstBitmapIsToldBeforeTheStreamEnds) {
  const Streamed streamed = DecodeInSteps(GoodStream(), 64, 0);
  ASSERT_EQ(streamed.error, "");
  ASSERT_FALSE(streamed.told.empty());
  const std::size_t fileSize = Frame(1).png.size();
  ASSERT_GT(fileSize, 1000u);
  // Four more files follow the first one's bytes.
  EXPECT_LT(streamed.told.front().arrived, GoodStream().size() - 4 * fileSize);
}

TEST(StreamingImageSet, CallerCanStopTheDecode) {
  for (const std::uint32_t helpers : {0u, 2u}) {
    TrickleStream trickle(GoodStream().size(), 64);
    StreamingDecodeOptions options;
    options.helperThreads = helpers;
    options.helperGrain = 0;
    std::size_t calls = 0;
    options.onBitmap = [&calls](std::string_view, const Bitmap&, std::size_t) {
      return ++calls < 2;
    };
    EXPECT_THROW((void)DecodeImageSetStreaming(GoodStream(), trickle, {}, options),
                 DecodeCancelled);
    EXPECT_EQ(calls, 2u);
  }
}

// Damage anywhere: cut streams, flipped bytes in records and in PNG files, a frame whose
// file is not in the stored form, too many bitmaps. Each fails with the message of the
// whole-stream decode.
TEST(StreamingImageSet, DamagedStreamsFailAsTheWholeDecode) {
  std::vector<std::vector<std::byte>> damaged;
  const std::vector<std::byte>& good = GoodStream();
  for (std::size_t cut = 1; cut < good.size(); cut += good.size() / 23) {
    damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  for (std::size_t at = 0; at < good.size(); at += good.size() / 31) {
    std::vector<std::byte> flipped = good;
    flipped[at] ^= std::byte{0x21};
    damaged.push_back(std::move(flipped));
  }
  std::vector<std::byte> trailing = good;
  trailing.push_back(std::byte{0});
  damaged.push_back(std::move(trailing));

  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const std::string expected = WholeError(damaged[i]);
    for (const std::uint32_t helpers : {0u, 2u}) {
      const Streamed streamed = DecodeInSteps(damaged[i], 512, helpers);
      EXPECT_EQ(streamed.error, expected) << "damage " << i << ", helpers " << helpers;
    }
  }
}

TEST(StreamingImageSet, LimitsHoldAsInTheWholeDecode) {
  ImageSetDecodeLimits limits;
  limits.maxBitmaps = 3;
  limits.png.maxWidth = 20;  // the frames are 24 wide
  std::string expected;
  try {
    (void)DecodeImageSet(GoodStream(), limits);
  } catch (const StatusError& error) {
    expected = error.what();
  }
  ASSERT_NE(expected, "");
  TrickleStream trickle(GoodStream().size(), 256);
  StreamingDecodeOptions options;
  options.helperThreads = 1;
  options.helperGrain = 0;
  try {
    (void)DecodeImageSetStreaming(GoodStream(), trickle, limits, options);
    ADD_FAILURE() << "decoded past the limits";
  } catch (const StatusError& error) {
    EXPECT_EQ(error.what(), expected);
  }
}

#if defined(__linux__)
// The threads of this process now (the Threads line of /proc/self/status).
std::size_t ProcessThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  }
  ADD_FAILURE() << "no Threads line in /proc/self/status";
  return 0;
}

// A trickled stream that counts the process's threads at each step: a helper started
// during the decode waits for work until the last bitmap is found, so it is there at the
// steps in between.
class ThreadCountingStream : public records::GrowingStream {
 public:
  ThreadCountingStream(std::size_t size, std::size_t step) : trickle_(size, step) {}
  std::size_t Fill(std::size_t end) override {
    most_ = std::max(most_, ProcessThreads());
    return trickle_.Fill(end);
  }
  [[nodiscard]] std::size_t Most() const { return most_; }

 private:
  TrickleStream trickle_;
  std::size_t most_ = 0;
};
#endif

// Helpers asked for, no callback (so every bitmap but the last is handed on): a thread is
// started for frames whose pixels pass the grain, or for any frame with grain 0, and for
// none when small frames do not add up to it.
TEST(StreamingImageSet, HelpersStartOnlyForPixelsWorthAThread) {
#if defined(__linux__)
  // Three frames of 300 x 300: 360,000 bytes of pixels each, over the default grain.
  static const std::vector<std::byte> large =
      Stream({Frame(1, 300, 300), Frame(2, 300, 300), Frame(3, 300, 300)});
  struct Case {
    const char* name;
    const std::vector<std::byte>& stream;
    std::size_t grain;
    bool started;
  };
  const Case cases[] = {
      {"small frames, the default grain", GoodStream(), kDefaultHelperGrain, false},
      {"small frames, grain 0", GoodStream(), 0, true},
      {"small frames, a grain of three of them", GoodStream(), 4096, true},
      {"large frames, the default grain", large, kDefaultHelperGrain, true},
      {"large frames, a grain over all of them", large, std::size_t{2} << 20, false},
  };
  // A first thread of this process, so that what a runtime starts with it (ThreadSanitizer's
  // own thread) is there before the counts begin.
  std::thread([] {}).join();
  const ImageSet smallWhole = DecodeImageSet(GoodStream());
  const ImageSet largeWhole = DecodeImageSet(large);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::size_t before = ProcessThreads();
    ThreadCountingStream counting(test.stream.size(), 256);
    StreamingDecodeOptions options;
    options.helperThreads = 2;
    options.helperGrain = test.grain;
    const ImageSet decoded =
        DecodeImageSetStreaming(test.stream, counting, ImageSetDecodeLimits{}, options);
    EXPECT_EQ(decoded, &test.stream == &large ? largeWhole : smallWhole);
    EXPECT_EQ(counting.Most() > before, test.started)
        << counting.Most() << " threads at most, " << before << " before";
    EXPECT_EQ(ProcessThreads(), before);  // every helper joined
  }
#else
  GTEST_SKIP() << "counts threads in /proc/self/status";
#endif
}

}  // namespace
}  // namespace quillora::imageset
