// LzmaAloneStream read in pieces against DecodeLzmaAlone in one go: the same bytes, and on
// damaged containers the same fault with the same message, however far each step goes.

#include "resources/lzma_alone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/resources/sample_data.h"

namespace quillora::resources {
namespace {

struct Outcome {
  std::vector<std::byte> bytes;
  std::optional<ContainerFault> fault;
  std::string message;
};

Outcome Whole(const std::vector<std::byte>& container) {
  Outcome outcome;
  try {
    outcome.bytes = DecodeLzmaAlone(container);
  } catch (const ContainerError& error) {
    outcome.fault = error.Fault();
    outcome.message = error.what();
  }
  return outcome;
}

// Decodes piece bytes further at a time, checking that what was final stays so.
Outcome InPieces(const std::vector<std::byte>& container, std::size_t piece) {
  Outcome outcome;
  try {
    LzmaAloneStream stream(container);
    std::size_t end = 0;
    while (stream.Decoded() < stream.Size()) {
      end = std::min(stream.Size(), end + piece);
      stream.DecodeTo(end);
      EXPECT_GE(stream.Decoded(), end);
    }
    stream.Finish();
    outcome.bytes.assign(stream.Data(), stream.Data() + stream.Size());
  } catch (const ContainerError& error) {
    outcome.fault = error.Fault();
    outcome.message = error.what();
  }
  return outcome;
}

const std::vector<std::byte>& Sample() {
  static const std::vector<std::byte> sample = test::MixedSample(50'000, 7);
  return sample;
}

TEST(LzmaAloneStream, PiecesOfAnySizeGiveTheWholeDecode) {
  const std::vector<std::byte> container = EncodeLzmaAlone(Sample());
  for (const std::size_t piece : {std::size_t{1}, std::size_t{333}, std::size_t{4096},
                                  std::size_t{5000}, std::size_t{1} << 20}) {
    const Outcome outcome = InPieces(container, piece);
    EXPECT_FALSE(outcome.fault) << outcome.message;
    EXPECT_EQ(outcome.bytes, Sample()) << "pieces of " << piece;
  }
}

TEST(LzmaAloneStream, EmptyStreamStillReadsTheRangeCoderStart) {
  const std::vector<std::byte> container = EncodeLzmaAlone({});
  std::vector<std::byte> longer = container;
  longer.push_back(std::byte{0});
  EXPECT_FALSE(InPieces(container, 1).fault);
  EXPECT_EQ(InPieces(longer, 1).fault, ContainerFault::kTrailingData);
}

// Damages of every kind the decoder tells apart; each must fail the same way in pieces.
TEST(LzmaAloneStream, DamagedContainersFailAsInOneGo) {
  const std::vector<std::byte> good = EncodeLzmaAlone(Sample());
  std::vector<std::vector<std::byte>> damaged;
  for (const std::size_t cut :
       {std::size_t{14}, std::size_t{20}, good.size() / 2, good.size() - 1}) {
    damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  for (std::size_t at = 13; at < good.size(); at += good.size() / 9) {
    std::vector<std::byte> flipped = good;
    flipped[at] ^= std::byte{0x5A};
    damaged.push_back(std::move(flipped));
  }
  std::vector<std::byte> trailing = good;
  trailing.push_back(std::byte{1});
  damaged.push_back(std::move(trailing));
  std::vector<std::byte> firstByte = good;
  firstByte[13] = std::byte{0x80};
  damaged.push_back(std::move(firstByte));

  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const Outcome whole = Whole(damaged[i]);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{777}, std::size_t{1} << 20}) {
      const Outcome pieces = InPieces(damaged[i], piece);
      EXPECT_EQ(pieces.fault, whole.fault) << "damage " << i << ", pieces of " << piece;
      EXPECT_EQ(pieces.message, whole.message) << "damage " << i << ", pieces of " << piece;
      if (!whole.fault) {
        EXPECT_EQ(pieces.bytes, whole.bytes);
      }
    }
  }
}

}  // namespace
}  // namespace quillora::resources
