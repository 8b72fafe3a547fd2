/*
 * Checks encoding and decoding of whole containers in one call. Generated inputs go through the
 * encoder and back, with the header fields checked on the way. One shared container is then copied
 * and damaged in many ways, and each copy must be refused, in the table of cases with a given
 * fault and given pieces of the message. Streams with an end marker come straight from the LZMA
 * SDK's encoder, and the SDK's decoder allocations are counted to check the size that the header
 * type works out. The shared sample and its container are built on first use, so they can also be
 * used while namespace-scope constants are initialised.
 */
#include "resources/lzma_alone.h"

#include <gtest/gtest.h>

#include <LzmaDec.h>
#include <LzmaEnc.h>

#include <cstdint>
#include <ostream>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/resources/sample_data.h"

namespace quillora::resources {
namespace {

using test::Bytes;
using test::MixedSample;

// Takes ints so that a braced list needs no cast for each value; each value keeps its low eight
// bits.
std::vector<std::byte> Hex(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Writes the low byte first, so 316,252 becomes 5C D3 04 and five zeros. The container must
// already hold offset + 8 bytes, as nothing is appended. The tests pass offset 5, where the
// header's size field starts.
void SetLe64(std::vector<std::byte>& container, std::size_t offset, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    container[offset + static_cast<std::size_t>(i)] = static_cast<std::byte>(value >> (8 * i));
  }
}

struct RoundTripCase {
  // Also becomes the end of the test's name, so within the suite it must be unique and made of
  // letters, digits and underscores.
  const char* name;
  std::vector<std::byte> input;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RoundTripCase& testCase, std::ostream* os) { *os << testCase.name; }

class LzmaRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LzmaRoundTrip, DecodesToTheInputAndStatesItsSize) {
  const std::vector<std::byte>& input = GetParam().input;
  const std::vector<std::byte> container = EncodeLzmaAlone(input);

  const LzmaAloneHeader header = ParseLzmaAloneHeader(container);
  // The byte packs three settings as (pb * 5 + lp) * 9 + lc: (2 * 5 + 0) * 9 + 3 = 93 = 0x5D. The
  // next three checks take it apart again.
  EXPECT_EQ(header.properties, 0x5D);
  EXPECT_EQ(header.LiteralContextBits(), 3u);
  EXPECT_EQ(header.LiteralPositionBits(), 0u);
  EXPECT_EQ(header.PositionBits(), 2u);
  // The same 8 MiB for each input, the empty one included, since the dictionary size does not
  // follow the input's length.
  EXPECT_EQ(header.dictionarySize, 8u * 1024 * 1024);
  EXPECT_EQ(header.uncompressedSize, input.size());

  EXPECT_EQ(DecodeLzmaAlone(container), input);
  // The decoder needs no room beyond the stated size.
  LzmaDecodeLimits exact;
  // The limit is inclusive: a stated size equal to it must pass, even 0 for the empty input. The
  // SizeOverLimit case below covers one byte less.
  exact.maxUncompressedSize = input.size();
  EXPECT_EQ(DecodeLzmaAlone(container, exact), input);
}

// The lambda at the end names each test after its case. At about 4,000 : 1 the mebibyte of zeros
// shrinks to some 260 bytes, so a cap on expansion set too low would refuse this intact container.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LzmaRoundTrip,
    ::testing::Values(RoundTripCase{"Empty", {}}, RoundTripCase{"OneByte", Hex({0x2A})},
                      RoundTripCase{"NameText", Bytes("Brindleway_16")},
                      RoundTripCase{"DecodeStepPlusOne", MixedSample(4097, 5)},
                      RoundTripCase{"Mixed316252", MixedSample(316252, 1)},
                      // Compresses about 4,000 : 1: a stated size near the cap on what the
                      // data's length can yield must still be accepted.
                      RoundTripCase{"OneMiBOfZeros", std::vector<std::byte>(1u << 20)}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(LzmaAlone, HeaderBytesAreExact) {
  // 316,252 = 0x04D35C.
  const std::vector<std::byte> container = EncodeLzmaAlone(MixedSample(316252, 1));
  // One properties byte, then the dictionary size 0x00800000 in four bytes and the uncompressed
  // size in eight, both low byte first.
  const std::vector<std::byte> expected =
      Hex({0x5D, 0x00, 0x00, 0x80, 0x00, 0x5C, 0xD3, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
  // An ASSERT, because on a shorter container the next line would read past its end.
  ASSERT_GE(container.size(), expected.size());
  EXPECT_EQ(std::vector<std::byte>(container.begin(), container.begin() + 13), expected);

  // A small input keeps the full dictionary size in the header (the encoder is not
  // allowed to shrink it to fit the input).
  const std::vector<std::byte> small = EncodeLzmaAlone(Bytes("x"));
  EXPECT_EQ(std::vector<std::byte>(small.begin(), small.begin() + 13),
            Hex({0x5D, 0x00, 0x00, 0x80, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LzmaAlone, EncodingIsDeterministic) {
  const std::vector<std::byte> input = MixedSample(100000, 9);
  EXPECT_EQ(EncodeLzmaAlone(input), EncodeLzmaAlone(input));
}

TEST(LzmaAlone, MixedSampleCompresses) {
  // Guards against an encoder that silently falls back to storing: the sample is about
  // 27 % redundant.
  const std::vector<std::byte> input = MixedSample(316252, 1);
  // The product is taken before the division, so the bound is 237,189 bytes. Taking 27 % off
  // 316,252 leaves about 230,900, which gives the encoder some 6,300 bytes of slack.
  EXPECT_LT(EncodeLzmaAlone(input).size(), input.size() * 3 / 4);
}

// ----- Damaged containers -----------------------------------------------------------

struct DamageCase {
  const char* name;
  // Changes a copy of the sample container in place. It may do nothing, as in SizeOverLimit, where
  // only the limit makes the decode fail.
  std::function<void(std::vector<std::byte>&)> damage;
  ContainerFault fault;
  // Each fragment must occur somewhere in the message; their order is not checked.
  std::vector<std::string> fragments;
  // Last and with a default, so that a case states a limit only if its fault depends on one.
  std::uint64_t maxUncompressedSize = LzmaDecodeLimits{}.maxUncompressedSize;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DamageCase& testCase, std::ostream* os) { *os << testCase.name; }

// The expected messages spell out 30,000, 29,999 and 30,001, so they must change along with this
// value.
constexpr std::size_t kSampleSize = 30000;

// A static inside the function is built at the first call. That matters because kLzmaBytes below
// calls for the container before main runs.
const std::vector<std::byte>& Sample() {
  static const std::vector<std::byte> sample = MixedSample(kSampleSize, 2);
  return sample;
}

const std::vector<std::byte>& SampleContainer() {
  static const std::vector<std::byte> container = EncodeLzmaAlone(Sample());
  return container;
}

// Works as a cut only while count is at most the container's size; a larger count would append
// zero bytes instead.
std::function<void(std::vector<std::byte>&)> KeepFirst(std::size_t count) {
  return [count](std::vector<std::byte>& c) { c.resize(count); };
}

class LzmaDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(LzmaDamage, IsRefusedWithFaultAndPlace) {
  const DamageCase& damageCase = GetParam();
  // A copy, since the shared container must stay intact for the cases and tests that follow.
  std::vector<std::byte> container = SampleContainer();
  damageCase.damage(container);
  LzmaDecodeLimits limits;
  limits.maxUncompressedSize = damageCase.maxUncompressedSize;
  try {
    const std::vector<std::byte> out = DecodeLzmaAlone(container, limits);
    FAIL() << "decoded " << out.size() << " bytes from a damaged container";
  } catch (const ContainerError& error) {
    // The fault and the fragments use EXPECT, so one run reports a wrong fault and also each text
    // that the message lacks.
    EXPECT_EQ(error.Fault(), damageCase.fault) << error.what();
    for (const std::string& fragment : damageCase.fragments) {
      EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos)
          << "message \"" << error.what() << "\" lacks \"" << fragment << "\"";
    }
  }
}

// Length of the LZMA data alone. The cases add 13 back, so Halfway cuts the data in half and not
// the whole container, and LastByteMissing drops exactly one byte.
const std::size_t kLzmaBytes = SampleContainer().size() - kLzmaAloneHeaderSize;

// Messages group digits with commas, so the fragments do too. A new size goes in at offset 5,
// while offset 13 is the first byte of LZMA data. HeaderOnly keeps its stated 30,000 bytes with no
// data behind them and so fails on the length alone, whereas Halfway must get into the decode and
// name how far it came. UnknownSize must be refused as a bad header and not as too large, although
// the limit is left at its default.
INSTANTIATE_TEST_SUITE_P(
    Cases, LzmaDamage,
    ::testing::Values(
        DamageCase{
            "Empty", KeepFirst(0), ContainerFault::kBadHeader, {"0 bytes long", "13-byte header"}},
        DamageCase{"TwelveBytes",
                   KeepFirst(12),
                   ContainerFault::kBadHeader,
                   {"12 bytes long", "13-byte header"}},
        DamageCase{"HeaderOnly",
                   KeepFirst(13),
                   ContainerFault::kEndedEarly,
                   {"0 bytes of LZMA data can yield at most 0 bytes", "30,000 bytes are stated"}},
        DamageCase{"InsideRangeCoderStart",
                   [](std::vector<std::byte>& c) {
                     // Sixteen bytes are the header and three bytes of data, two short of the five
                     // that start the range coder.
                     c.resize(16);
                     SetLe64(c, 5, 10);  // a size that 3 bytes of data could yield
                   },
                   ContainerFault::kEndedEarly,
                   {"payload ends after 0 of 10 bytes", "5 start bytes (3 present)"}},
        DamageCase{"Halfway",
                   KeepFirst(13 + kLzmaBytes / 2),
                   ContainerFault::kEndedEarly,
                   {"payload ends after ", " of 30,000 bytes"}},
        DamageCase{"LastByteMissing",
                   KeepFirst(13 + kLzmaBytes - 1),
                   ContainerFault::kEndedEarly,
                   {"payload ends after ", " of 30,000 bytes"}},
        DamageCase{"PropertiesByte225",
                   [](std::vector<std::byte>& c) { c[0] = std::byte{225}; },
                   ContainerFault::kBadHeader,
                   {"properties byte 225 is out of range (at most 224)"}},
        DamageCase{"UnknownSize",
                   [](std::vector<std::byte>& c) { SetLe64(c, 5, kUnknownSize); },
                   ContainerFault::kBadHeader,
                   {"unknown-size value", "offset 5"}},
        DamageCase{"SizeOverLimit",
                   [](std::vector<std::byte>&) {},
                   ContainerFault::kTooLarge,
                   {"30,000 bytes is over the limit of 29,999 bytes"},
                   kSampleSize - 1},
        DamageCase{"HugeSizeOverDefaultLimit",
                   [](std::vector<std::byte>& c) { SetLe64(c, 5, std::uint64_t{1} << 62); },
                   ContainerFault::kTooLarge,
                   {"over the limit of 25,165,824 bytes"}},
        // With the limit out of the way, a size the data cannot possibly yield is still
        // refused before its buffer is allocated.
        DamageCase{"SizeBeyondWhatTheDataCanYield",
                   [](std::vector<std::byte>& c) { SetLe64(c, 5, std::uint64_t{1} << 40); },
                   ContainerFault::kEndedEarly,
                   {"payload ends early", "1,099,511,627,776 bytes are stated"},
                   ~std::uint64_t{0} - 1},
        DamageCase{"SizeOneMore",
                   [](std::vector<std::byte>& c) { SetLe64(c, 5, kSampleSize + 1); },
                   ContainerFault::kEndedEarly,
                   {"payload ends after 30,000 of 30,001 bytes"}},
        DamageCase{"TrailingBytes",
                   [](std::vector<std::byte>& c) { c.insert(c.end(), 3, std::byte{0}); },
                   ContainerFault::kTrailingData,
                   {"3 bytes follow the end of the LZMA data at container offset " +
                    [] {
                      // The size before the damage, which is the offset where the three added
                      // bytes begin.
                      std::string digits = std::to_string(SampleContainer().size());
                      // Works from the right, so a comma just put in does not shift the places
                      // still to come. For 12345, i is 5 and the comma goes in at 2, giving
                      // 12,345; i is then 2 and the loop ends. With i > 3 a number of three or six
                      // digits gets no leading comma.
                      for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
                      return digits;
                    }()}},
        DamageCase{"FirstLzmaByteNotZero",
                   [](std::vector<std::byte>& c) { c[13] = std::byte{0x01}; },
                   ContainerFault::kInconsistent,
                   {"first byte (container offset 13) must be 0, found 0x01"}},
        DamageCase{"FlippedBitEarly",
                   [](std::vector<std::byte>& c) { c[40] ^= std::byte{0x10}; },
                   ContainerFault::kInconsistent,
                   {"inconsistent", "between output bytes"}},
        DamageCase{"FlippedLastByte",
                   [](std::vector<std::byte>& c) { c.back() ^= std::byte{0x01}; },
                   ContainerFault::kInconsistent,
                   {"range coder does not finish cleanly after the stated 30,000 bytes"}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// LZMA data carries no checksum: a flipped bit is caught only because the stream then no
// longer decodes consistently, or no longer ends exactly at the stated size and at the
// container's end. For this sample every flip below is caught; none may decode to a
// result, since that result would be wrong.
TEST(LzmaAlone, EveryFlippedBitIsCaught) {
  const std::vector<std::byte>& good = SampleContainer();
  // Flipping starts behind the header, which is why a bad header is the one fault ruled out below.
  // Each 37th byte is tried with its lowest and with its highest bit flipped.
  for (std::size_t offset = kLzmaAloneHeaderSize; offset < good.size(); offset += 37) {
    for (const std::byte bit : {std::byte{0x01}, std::byte{0x80}}) {
      std::vector<std::byte> damaged = good;
      damaged[offset] ^= bit;
      try {
        const std::vector<std::byte> out = DecodeLzmaAlone(damaged);
        // ADD_FAILURE lets the loop go on, so one run lists each flip that slipped through; FAIL
        // would stop at the first.
        ADD_FAILURE() << "flipping bit " << std::to_integer<int>(bit) << " at offset " << offset
                      << " decoded without error, " << (out == Sample() ? "same" : "WRONG")
                      << " output";
      } catch (const ContainerError& error) {
        EXPECT_NE(error.Fault(), ContainerFault::kBadHeader) << error.what();
      }
    }
  }
}

// The same data written by the LZMA SDK's encoder with an end marker, behind a header
// that states `statedSize`.
std::vector<std::byte> ContainerWithEndMarker(const std::vector<std::byte>& input,
                                              std::uint64_t statedSize) {
  CLzmaEncProps props;
  // Must come before the assignments below, as it fills all the settings with the SDK's defaults.
  LzmaEncProps_Init(&props);
  props.dictSize = kLzmaDictionarySize;
  // These three make the properties byte 0x5D, as in our own containers, so that the end marker is
  // what sets the data apart.
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  ISzAlloc allocator = {[](void*, std::size_t size) { return std::malloc(size); },
                        [](void*, void* address) { std::free(address); }};
  // Twice the input plus 64 bytes, 10,064 for an input of 5,000, leaves ample room for data that
  // does not compress. LzmaEncode fails if its output does not fit.
  std::vector<Byte> data(input.size() * 2 + 64);
  // Goes in as the room available and comes back as the number of bytes written. propsSize works
  // the same way.
  SizeT dataSize = data.size();
  Byte encodedProps[LZMA_PROPS_SIZE];
  SizeT propsSize = LZMA_PROPS_SIZE;
  const SRes result = LzmaEncode(
      data.data(), &dataSize, reinterpret_cast<const Byte*>(input.data()), input.size(), &props,
      encodedProps, &propsSize, /*writeEndMark=*/1, nullptr, &allocator, &allocator);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_EQ(result, SZ_OK);
  // Thirteen zero bytes to start with: the SDK's five properties bytes fill 0 to 4 and the size
  // fills 5 to 12. The data is then appended from 13 on.
  std::vector<std::byte> container(kLzmaAloneHeaderSize);
  for (std::size_t i = 0; i < LZMA_PROPS_SIZE; ++i) container[i] = std::byte{encodedProps[i]};
  SetLe64(container, 5, statedSize);
  // Stops at dataSize, as the rest of the buffer is unused room.
  for (SizeT i = 0; i < dataSize; ++i) container.push_back(std::byte{data[i]});
  return container;
}

TEST(LzmaAlone, EndMarkerBeforeTheStatedSizeIsAnEarlyEnd) {
  const std::vector<std::byte> input = MixedSample(5000, 4);
  // The header promises 5,100 bytes, but the marker comes after 5,000. The message must name the
  // marker, which tells this case from data that was merely cut off.
  const std::vector<std::byte> container = ContainerWithEndMarker(input, input.size() + 100);
  try {
    (void)DecodeLzmaAlone(container);
    FAIL() << "accepted data that ends before its stated size";
  } catch (const ContainerError& error) {
    EXPECT_EQ(error.Fault(), ContainerFault::kEndedEarly) << error.what();
    EXPECT_NE(std::string(error.what())
                  .find("payload ends after 5,000 of 5,100 bytes: the LZMA data carries an end "
                        "marker there"),
              std::string::npos)
        << error.what();
  }
}

TEST(LzmaAlone, EndMarkerAfterTheStatedSizeIsTrailingData) {
  // The general form allows a stated size and an end marker together; ours never has
  // the marker, so its bytes are data after the end.
  const std::vector<std::byte> input = MixedSample(5000, 4);
  // The stated size is right here, so the output is complete when the decoder meets the marker's
  // bytes.
  const std::vector<std::byte> container = ContainerWithEndMarker(input, input.size());
  try {
    (void)DecodeLzmaAlone(container);
    FAIL() << "accepted a container that carries an end marker";
  } catch (const ContainerError& error) {
    EXPECT_EQ(error.Fault(), ContainerFault::kTrailingData) << error.what();
    EXPECT_NE(std::string(error.what()).find("follow the end of the LZMA data"), std::string::npos)
        << error.what();
  }
}

// A stated size short of what the data holds. Where the data's last step is a match, the
// match runs past the stated end; otherwise the data's last bytes are left over. Either way
// the container is refused.
TEST(LzmaAlone, StatedSizeShortOfTheData) {
  std::vector<std::byte> endsInMatch = MixedSample(3000, 6);
  endsInMatch.insert(endsInMatch.end(), endsInMatch.begin(), endsInMatch.begin() + 1000);
  std::vector<std::byte> container = EncodeLzmaAlone(endsInMatch);
  // 4,000 bytes were encoded and 3,999 are stated, so the last match overshoots by exactly one
  // byte.
  SetLe64(container, 5, endsInMatch.size() - 1);
  try {
    (void)DecodeLzmaAlone(container);
    FAIL() << "accepted a stated size one short of the data";
  } catch (const ContainerError& error) {
    EXPECT_EQ(error.Fault(), ContainerFault::kInconsistent) << error.what();
    EXPECT_NE(std::string(error.what())
                  .find("a match runs 1 byte past the stated size of 3,999 "
                        "bytes"),
              std::string::npos)
        << error.what();
  }

  // The stated sizes come to 29,999, 29,900 and the like, down to 1. Only the exception's type is
  // checked, because the kind of fault depends on whether the stated end falls inside a match.
  for (const std::uint64_t shortBy : {1, 2, 100, 29999}) {
    std::vector<std::byte> shortened = SampleContainer();
    SetLe64(shortened, 5, kSampleSize - shortBy);
    EXPECT_THROW((void)DecodeLzmaAlone(shortened), ContainerError) << "short by " << shortBy;
  }
}

TEST(LzmaAlone, ParseReadsTheHeaderFields) {
  // A bare header with no data behind it, as parsing needs just these 13 bytes.
  std::vector<std::byte> container =
      Hex({0x5D, 0x00, 0x00, 0x80, 0x00, 0x5C, 0xD3, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
  const LzmaAloneHeader header = ParseLzmaAloneHeader(container);
  EXPECT_EQ(header.properties, 0x5D);
  EXPECT_EQ(header.dictionarySize, 0x00800000u);
  EXPECT_EQ(header.uncompressedSize, 316252u);

  container[0] = std::byte{224};  // the largest valid properties byte: lc 8, lp 4, pb 4
  const LzmaAloneHeader largest = ParseLzmaAloneHeader(container);
  // 224 % 9 = 8 gives lc and 224 / 9 = 24; then 24 % 5 = 4 gives lp and 24 / 5 = 4 gives pb.
  EXPECT_EQ(largest.LiteralContextBits(), 8u);
  EXPECT_EQ(largest.LiteralPositionBits(), 4u);
  EXPECT_EQ(largest.PositionBits(), 4u);
}

// What the memory budget counts for the decoder is what the SDK allocates, for every
// properties byte there is.
TEST(LzmaAlone, DecoderTableBytesAreWhatTheDecoderAllocates) {
  struct CountingAlloc {
    // Must stay the first member. The SDK hands the address of this table back as self, and the
    // cast to CountingAlloc holds only because the struct starts at that same address.
    ISzAlloc vtable;
    std::size_t bytes;
  };
  CountingAlloc counting{{[](void* self, std::size_t size) {
                            static_cast<CountingAlloc*>(self)->bytes += size;
                            return std::malloc(size);
                          },
                          [](void*, void* address) { std::free(address); }},
                         0};
  for (unsigned properties = 0; properties <= kMaxLzmaProperties; ++properties) {
    std::vector<std::byte> container =
        Hex({0x00, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    container[0] = std::byte(properties);
    const LzmaAloneHeader header = ParseLzmaAloneHeader(container);
    CLzmaDec decoder;
    // Sets the decoder's pointers to null. LzmaDec_AllocateProbs looks at the old table first, so
    // without this it would act on an indeterminate pointer.
    LzmaDec_Construct(&decoder);
    // The count adds up over calls, so it starts afresh for each properties byte.
    counting.bytes = 0;
    // Allocates the probability table only, not the dictionary, so the count is for the table
    // alone. It reads the first five header bytes.
    ASSERT_EQ(LzmaDec_AllocateProbs(&decoder, reinterpret_cast<const Byte*>(container.data()),
                                    LZMA_PROPS_SIZE, &counting.vtable),
              SZ_OK);
    EXPECT_EQ(header.DecoderTableBytes(), counting.bytes) << "properties " << properties;
    // Each round has its own decoder, so its table must be freed before the round ends.
    LzmaDec_FreeProbs(&decoder, &counting.vtable);
  }
  std::vector<std::byte> ours = Hex({0x5D, 0, 0, 0x80, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  // A fixed figure for our own properties byte. The loop above would still pass if both sides
  // changed together; this line would not.
  EXPECT_EQ(ParseLzmaAloneHeader(ours).DecoderTableBytes(), 15980u);
}

TEST(LzmaAlone, ExpansionCapIsSaturating) {
  EXPECT_EQ(MaxLzmaOutput(0), 0u);
  EXPECT_EQ(MaxLzmaOutput(10), 10 * kMaxLzmaExpansion);
  // Half the 64-bit range times the expansion factor does not fit in 64 bits. The result must stop
  // at the largest value, as a wrapped product could come out small and refuse sizes that are
  // possible.
  EXPECT_EQ(MaxLzmaOutput(~std::uint64_t{0} / 2), ~std::uint64_t{0});
}

}  // namespace
}  // namespace quillora::resources
