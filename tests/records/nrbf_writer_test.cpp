/*
 * Compares the output of Writer with byte arrays spelled out by hand, so an error that writer and
 * reader have in common cannot hide as it could in a round trip. String lengths are also read back
 * through ReadGraph. The remaining tests cover the functions that pick the hash size of a
 * dictionary, from its count and from a minimum prime.
 */
#include "records/nrbf_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/nrbf_dictionary.h"
#include "records/nrbf_reader.h"

namespace quillora::records {
namespace {

// Plain integers can be listed in braces as the expected value and print readably on failure,
// which std::byte does not offer.
std::vector<std::uint8_t> Bytes(const Writer& writer) {
  std::vector<std::uint8_t> bytes;
  for (const std::byte value : writer.Data()) bytes.push_back(std::to_integer<std::uint8_t>(value));
  return bytes;
}

TEST(NrbfWriter, StringLengthsInSevenBitGroups) {
  struct Case {
    std::size_t length;
    std::vector<std::uint8_t> prefix;
  };
  // The lengths lie on both sides of each step to a longer prefix. Low groups come first, with the
  // high bit set on all but the last: 1665 = 13 * 128 + 1 gives 0x81, 0x0D.
  const std::vector<Case> cases = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {1665, {0x81, 0x0D}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {2097152, {0x80, 0x80, 0x80, 0x01}},
  };
  for (const Case& c : cases) {
    Writer writer;
    writer.String(std::string(c.length, 'x'));
    const std::vector<std::uint8_t> bytes = Bytes(writer);
    // Must stop here on a wrong size, since the iterators below reach c.prefix.size() bytes into
    // the output.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
    EXPECT_EQ(std::vector<std::uint8_t>(
                  bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.prefix.size())),
              c.prefix)
        << c.length;

    // and the reader takes the same prefix back
    Writer stream;
    stream.SerializationHeader(1);
    stream.BinaryObjectString(1, std::string(c.length, 'x'));
    stream.MessageEnd();
    const Graph graph = ReadGraph(stream.Data());
    EXPECT_EQ(std::get<StringObject>(graph.Get(1).body).value.size(), c.length);
  }
}

TEST(NrbfWriter, RecordEncodings) {
  Writer header;
  header.SerializationHeader(1);
  // Type 0, then root id 1, header id -1 and version 1.0 as four little-endian Int32 values.
  EXPECT_EQ(Bytes(header), (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0,
                                                      0, 0, 0, 0, 0, 0}));

  Writer reference;
  reference.MemberReference(-7);
  EXPECT_EQ(Bytes(reference), (std::vector<std::uint8_t>{9, 0xF9, 0xFF, 0xFF, 0xFF}));

  Writer classWithId;
  classWithId.ClassWithId(-19, -15);
  // The object's own id comes first and the id of the object whose class it reuses second; -19 is
  // 0xFFFFFFED.
  EXPECT_EQ(Bytes(classWithId),
            (std::vector<std::uint8_t>{1, 0xED, 0xFF, 0xFF, 0xFF, 0xF1, 0xFF, 0xFF, 0xFF}));

  // The head of a byte array is 10 bytes: type, id, length, element type.
  Writer bytes;
  const std::vector<std::byte> data = {std::byte{0xAA}, std::byte{0xBB}};
  bytes.ArraySinglePrimitive(58, PrimitiveType::kByte, 2, data);
  EXPECT_EQ(Bytes(bytes), (std::vector<std::uint8_t>{15, 58, 0, 0, 0, 2, 0, 0, 0, 2, 0xAA, 0xBB}));

  Writer library;
  library.BinaryLibrary(16, "L");
  EXPECT_EQ(Bytes(library), (std::vector<std::uint8_t>{12, 16, 0, 0, 0, 1, 'L'}));

  // A class in a library: ClassInfo, member types, additional infos, library id.
  ClassMetadata bitmap;
  bitmap.typeName = "B";
  bitmap.libraryId = 16;
  bitmap.hasMemberTypes = true;
  bitmap.memberNames = {"Data"};
  bitmap.memberTypes = {PrimitiveArrayMember(PrimitiveType::kByte)};
  Writer cls;
  cls.ClassWithMembersAndTypes(18, bitmap);
  // The library id is the last field, after the type code 7 of the member and its element type 2.
  // Without a libraryId the record would be of another type.
  EXPECT_EQ(Bytes(cls), (std::vector<std::uint8_t>{5, 18,  0,   0,   0,   1, 'B', 1,  0, 0, 0,
                                                   4, 'D', 'a', 't', 'a', 7, 2,   16, 0, 0, 0}));

  Writer array;
  const std::int32_t length[] = {3};
  array.BinaryArray(3, BinaryArrayType::kSingle, length, {}, SystemClassMember("P"));
  // After the id come the array type 0, rank 1 and length 3, then the element type 3 with its
  // class name. No lower bounds are written for this array type.
  EXPECT_EQ(Bytes(array),
            (std::vector<std::uint8_t>{7, 3, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 3, 1, 'P'}));
}

// The bucket counts of a dictionary filled one Add at a time: 3 after the first, then
// growth to the next listed prime of at least twice the count whenever it is full.
TEST(NrbfDictionary, HashSizeAfterAdds) {
  struct Case {
    std::size_t count;
    std::int32_t hashSize;
  };
  // Counts come in pairs around each growth: 17 entries still fit 17 buckets, while the 18th asks
  // for at least 34 and gets 37.
  const std::vector<Case> cases = {
      {0, 0},        {1, 3},         {3, 3},         {4, 7},      {7, 7},       {8, 17},
      {14, 17},      {17, 17},       {18, 37},       {37, 37},    {38, 89},     {89, 89},
      {90, 197},     {198, 431},     {432, 919},     {920, 1931}, {1932, 4049}, {4050, 8419},
      {8420, 17519}, {17520, 36353}, {36354, 75431},
  };
  for (const Case& c : cases) EXPECT_EQ(DictionaryHashSize(c.count), c.hashSize) << c.count;
}

TEST(NrbfDictionary, PrimesPastTheListKeepTheRule) {
  EXPECT_EQ(DictionaryPrimeAtLeast(0), 3);
  EXPECT_EQ(DictionaryPrimeAtLeast(6), 7);
  EXPECT_EQ(DictionaryPrimeAtLeast(7199369), 7199369);  // the last listed
  // The first value lies just past the list, and the second is twice the last listed prime, as
  // growth would ask for.
  for (const std::int64_t minimum : {7199370LL, 14398738LL, 100000000LL}) {
    const std::int64_t prime = DictionaryPrimeAtLeast(minimum);
    EXPECT_GE(prime, minimum);
    EXPECT_NE((prime - 1) % 101, 0);
    // Trial division up to the square root is enough, since a composite number has a divisor no
    // larger than that.
    for (std::int64_t divisor = 2; divisor * divisor <= prime; ++divisor) {
      ASSERT_NE(prime % divisor, 0) << prime;
    }
  }
  // every listed prime below a bound is prime, and the list grows by about a fifth
  std::int64_t previous = 0;
  // Asking for one more than the last answer steps through the list entry by entry: 3, then at
  // least 4, which gives 7. The loop ends after the last listed prime.
  for (std::int64_t minimum = 0; minimum <= 7199369; minimum = previous + 1) {
    const std::int64_t prime = DictionaryPrimeAtLeast(minimum);
    for (std::int64_t divisor = 2; divisor * divisor <= prime; ++divisor)
      ASSERT_NE(prime % divisor, 0) << prime;
    if (previous > 3) {
      // Only a tenth is demanded, rounded down: the prime after 89 must be over 97.
      EXPECT_GT(prime, previous + previous / 10) << prime;
    }
    previous = prime;
  }
}

}  // namespace
}  // namespace quillora::records
