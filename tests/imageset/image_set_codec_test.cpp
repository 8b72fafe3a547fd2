/*
 * Checks that an image set is encoded to an exact record stream and decoded back, and that damaged
 * or foreign streams are refused with a precise message. MakeImageSet builds the sample,
 * EncodeImageSet turns it into bytes, and records::ReadGraph opens those bytes so that tests can
 * look at single records. WrittenStream shares one encoded sample among its tests, while
 * DamagedStream makes a new one for each test and patches copies of it. Other graphs, including
 * wrong ones, are put together record by record with records::Writer.
 */
#include "imageset/image_set_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imageset/image_set_error.h"
#include "png/frame_png.h"
#include "records/nrbf_reader.h"
#include "records/nrbf_writer.h"

namespace quillora::imageset {
namespace {

using records::RecordType;

// The type names as the stored graph spells them.
const std::string kMscorlib =
    "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
// Serves as the library name in the record with id 16 and as part of the bitmap types below.
const std::string kDrawing =
    "System.Drawing, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a";
// These names are compared to the letter, so the space after each comma, and the lack of one
// between "],[", are part of the expected value.
const std::string kObjectDictionary =
    "System.Collections.Generic.Dictionary`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089],[System.Object, mscorlib, Version=4.0.0.0, Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089]]";
const std::string kBitmapDictionary =
    "System.Collections.Generic.Dictionary`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089],[System.Drawing.Bitmap, System.Drawing, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a]]";
const std::string kComparer =
    "System.Collections.Generic.GenericEqualityComparer`1[[System.String, mscorlib, "
    "Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089]]";
const std::string kObjectPair =
    "System.Collections.Generic.KeyValuePair`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089],[System.Object, mscorlib, Version=4.0.0.0, Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089]]";
const std::string kBitmapPair =
    "System.Collections.Generic.KeyValuePair`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089],[System.Drawing.Bitmap, System.Drawing, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a]]";

// Ordinal order compares character by character: "1.png" comes before "10.png" because '.' is
// below '0', and "10.png" before "2.png" because '1' is below '2'.
const std::vector<std::string> kFrameKeys = {"1.png",  "10.png", "11.png", "12.png", "13.png",
                                             "14.png", "2.png",  "3.png",  "4.png",  "5.png",
                                             "6.png",  "7.png",  "8.png",  "9.png"};

// A small real frame image whose pixels depend on `seed`.
Bitmap MakeBitmap(int seed, std::uint32_t width = 5, std::uint32_t height = 4) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < width * height; ++i) {
    // Every third pixel is left fully transparent with all four channels zero. For seed 1, pixel 0
    // is drawn as 37, 42, 47 and pixel 2 is empty, since (2 + 1) % 3 is 0.
    const bool drawn = (i + static_cast<std::uint32_t>(seed)) % 3 != 0;
    for (int channel = 0; channel < 4; ++channel) {
      rgba.push_back(
          drawn ? static_cast<std::uint8_t>(seed * 37 + static_cast<int>(i) * 11 + channel * 5)
                : 0);
    }
    // Replaces the computed alpha, 128 for seed 1. With the seeds used here, up to 40, it stays
    // between 128 and 167, so a drawn pixel is never transparent.
    if (drawn) rgba.back() = static_cast<std::uint8_t>(127 + seed);
  }
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.png = png::WriteFramePng(rgba, width, height);
  // Moved only after the PNG has been written from it.
  bitmap.rgba = std::move(rgba);
  return bitmap;
}

// Gives exactly size characters for a size of 12 or more: 11 for the opening, letters that depend
// on their position, and a closing brace. The size must not be 0, as size - 1 would wrap to a huge
// number. The result is not valid JSON, which is enough here because the codec carries the
// description as plain text.
std::string ConfigText(std::size_t size) {
  std::string text = "{\"Frames\":[";
  while (text.size() < size - 1) text.push_back(static_cast<char>('a' + text.size() % 26));
  text.push_back('}');
  return text;
}

// The animation's shape: keys in ordinal order, "7.png", "13.png" and "14.png" the same
// pictures as "5.png", "11.png" and "12.png", a 1,665-character description.
ImageSet MakeImageSet(const std::vector<std::string>& keys = kFrameKeys,
                      std::size_t configSize = 1665) {
  BitmapDictionary bitmaps;
  for (const std::string& key : keys) {
    // std::stoi stops at the dot, so "14.png" gives 14. A key that does not start with a number
    // would throw.
    int number = std::stoi(key);
    if (number == 7) number = 5;
    if (number == 13) number = 11;
    if (number == 14) number = 12;
    bitmaps.Add(key, MakeBitmap(number));
  }
  ImageSet imageSet;
  // The encoder demands these three entries in this order, as RefusesOtherShapes shows.
  imageSet.Add("version", std::string("1.0.4.0"));
  imageSet.Add("config", ConfigText(configSize));
  imageSet.Add("bitmaps", std::move(bitmaps));
  return imageSet;
}

// Sorted as strings after numbering, so the result is in ordinal order: for ten keys "10.png"
// stands second.
std::vector<std::string> NumberedKeys(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 1; i <= count; ++i) keys.push_back(std::to_string(i) + ".png");
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Runs the action and gives back the error text. When nothing is thrown, the fixed answer contains
// none of the fragments the tests look for, so an accepted bad input fails its test and shows up
// in the output. Exceptions of other types pass through and fail the test as well.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const StatusError& error) {
    return error.what();
  }
  return "(no error)";
}

// ---- the written record sequence --------------------------------------------------------

struct Row {
  RecordType type;
  // Empty for the records that define no object: the stream header, the references and the end
  // mark.
  std::optional<std::int32_t> id;
  std::optional<std::int32_t> reference;  // MemberReference target or ClassWithId metadata
};

// The 105 records of the stored form for 14 bitmaps, with the records that stand inside
// the rows in member order.
std::vector<Row> ExpectedRecords() {
  std::vector<Row> rows;
  const auto row = [&rows](RecordType type, std::optional<std::int32_t> id = std::nullopt,
                           std::optional<std::int32_t> reference = std::nullopt) {
    rows.push_back(Row{type, id, reference});
  };
  const auto string = [&row](std::int32_t id) { row(RecordType::kBinaryObjectString, id); };
  const auto ref = [&row](std::int32_t target) {
    row(RecordType::kMemberReference, std::nullopt, target);
  };
  row(RecordType::kSerializedStreamHeader);
  // The root dictionary. The references after it are the values of its members, the comparer 2 and
  // the array of pairs 3, both written later in the stream.
  row(RecordType::kSystemClassWithMembersAndTypes, 1);
  ref(2);
  ref(3);
  row(RecordType::kSystemClassWithMembersAndTypes, 2);
  row(RecordType::kBinaryArray, 3);
  row(RecordType::kSystemClassWithMembersAndTypes, -4);
  string(5);
  string(6);
  // The first pair, -4, carries the description of its class; the later ones name that pair as the
  // source of their layout.
  row(RecordType::kClassWithId, -7, -4);
  string(8);
  string(9);
  row(RecordType::kClassWithId, -10, -4);
  string(11);
  ref(12);
  // The bitmap dictionary is another type than the root, so it needs a full description of its
  // own. It points back to comparer 2 and does not bring a second one.
  row(RecordType::kSystemClassWithMembersAndTypes, 12);
  ref(2);
  ref(14);
  row(RecordType::kBinaryArray, 14);
  // Stands before pair -15, whose member types name library 16.
  row(RecordType::kBinaryLibrary, 16);
  row(RecordType::kSystemClassWithMembersAndTypes, -15);
  string(17);
  ref(18);
  // 13 pairs follow the first, each taking three ids: the pair, its key and its bitmap. Pair -19
  // has key 20 and bitmap 21, and the last, -55, has key 56 and bitmap 57.
  for (std::int32_t pair = -19; pair >= -55; pair -= 3) {
    row(RecordType::kClassWithId, pair, -15);
    string(-pair + 1);
    ref(-pair + 2);
  }
  row(RecordType::kClassWithMembersAndTypes, 18);
  ref(58);
  // The bitmaps come after all the pairs, in the same order, and each points to its own byte
  // array: 21 to 59, up to 57 to 71.
  for (std::int32_t bitmap = 21, data = 59; bitmap <= 57; bitmap += 3, ++data) {
    row(RecordType::kClassWithId, bitmap, 18);
    ref(data);
  }
  // The 14 byte arrays stand together at the end, so every PNG lies behind the descriptions.
  for (std::int32_t data = 58; data <= 71; ++data) row(RecordType::kArraySinglePrimitive, data);
  row(RecordType::kMessageEnd);
  return rows;
}

// Encodes the sample once for the whole suite, since the tests only read it. A test that changed
// the shared objects would affect those after it.
class WrittenStream : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    imageSet_ = std::make_unique<ImageSet>(MakeImageSet());
    stream_ = std::make_unique<std::vector<std::byte>>(EncodeImageSet(*imageSet_));
    graph_ = std::make_unique<records::Graph>(records::ReadGraph(*stream_));
  }
  static void TearDownTestSuite() {
    // Released in the reverse of the order in which they were made, so the graph goes before the
    // stream it was read from.
    graph_.reset();
    stream_.reset();
    imageSet_.reset();
  }
  // An object of another kind under this id makes std::get throw, which fails the test.
  static const records::ClassObject& Class(std::int32_t id) {
    return std::get<records::ClassObject>(graph_->Get(id).body);
  }
  // Strings are objects of their own in the graph, so a member holds a reference that is followed
  // here to the text.
  static const std::string& Text(const records::Value& value) {
    return std::get<records::StringObject>(graph_->Get(std::get<records::ObjectRef>(value).id).body)
        .value;
  }
  static std::int32_t RefId(const records::Value& value) {
    return std::get<records::ObjectRef>(value).id;
  }
  static std::int64_t Int(const records::Value& value) {
    return std::get<records::PrimitiveValue>(value).integer;
  }

  // Static because the suite set-up fills them before any test object exists, and inline so that
  // they need no definition outside the class.
  static inline std::unique_ptr<ImageSet> imageSet_;
  static inline std::unique_ptr<std::vector<std::byte>> stream_;
  static inline std::unique_ptr<records::Graph> graph_;
};

TEST_F(WrittenStream, RecordsAreThoseOfTheStoredFormInOrder) {
  const std::vector<Row> expected = ExpectedRecords();
  // Guards the expected list itself, and the next line the length of the stream; the loop indexes
  // both with one counter.
  ASSERT_EQ(expected.size(), 105u);
  ASSERT_EQ(graph_->records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const records::RecordInfo& record = graph_->records[i];
    SCOPED_TRACE("record " + std::to_string(i + 1));
    EXPECT_EQ(record.index, i + 1);
    EXPECT_EQ(record.type, expected[i].type) << records::RecordTypeName(record.type);
    EXPECT_EQ(record.objectId, expected[i].id);
    EXPECT_EQ(record.reference, expected[i].reference);
  }
}

TEST_F(WrittenStream, CountsOfRowsStringsAndReferences) {
  std::size_t strings = 0;
  std::size_t references = 0;
  for (const records::RecordInfo& record : graph_->records) {
    // Each comparison adds 0 or 1.
    strings += record.type == RecordType::kBinaryObjectString;
    references += record.type == RecordType::kMemberReference;
  }
  // Five strings in the root's pairs, "version" with its value, "config" with its value and
  // "bitmaps", and 14 bitmap keys make 19.
  EXPECT_EQ(strings, 19u);
  // Two from the root, one to the bitmap dictionary, two from that dictionary, 14 from pairs to
  // bitmaps and 14 from bitmaps to data: 2 + 1 + 2 + 14 + 14 = 33.
  EXPECT_EQ(references, 33u);
  EXPECT_EQ(graph_->records.size() - strings - references, 53u);
}

TEST_F(WrittenStream, HeaderAndIdentifiers) {
  EXPECT_EQ(graph_->rootId, 1);
  EXPECT_EQ(graph_->headerId, -1);
  // One type byte and four 32-bit numbers, low byte first: root id 1, header id -1 as four FF
  // bytes, then the version numbers 1 and 0. That makes 1 + 4 * 4 = 17 bytes.
  const std::vector<std::byte> header(stream_->begin(), stream_->begin() + 17);
  const std::vector<std::uint8_t> expected = {0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                              1, 0, 0, 0, 0, 0,    0,    0};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(std::to_integer<std::uint8_t>(header[i]), expected[i]);

  // Pairs carry negative ids; by magnitude the ids are 1 to 71 without 13, each once.
  std::set<std::int32_t> magnitudes;
  for (const records::RecordInfo& record : graph_->records) {
    if (!record.objectId) continue;
    const std::int32_t id = *record.objectId;
    // Comparing magnitudes also catches a pair -n that shares its number with an object n; the
    // signed ids alone would look different.
    EXPECT_TRUE(magnitudes.insert(id < 0 ? -id : id).second) << "reused id " << id;
  }
  std::set<std::int32_t> expectedIds;
  for (std::int32_t id = 1; id <= 71; ++id) {
    if (id != 13) expectedIds.insert(id);
  }
  EXPECT_EQ(magnitudes, expectedIds);
}

TEST_F(WrittenStream, TypeNamesToTheLetter) {
  EXPECT_EQ(Class(1).TypeName(), kObjectDictionary);
  EXPECT_EQ(Class(2).TypeName(), kComparer);
  EXPECT_EQ(Class(-4).TypeName(), kObjectPair);
  EXPECT_EQ(Class(12).TypeName(), kBitmapDictionary);
  EXPECT_EQ(Class(-15).TypeName(), kBitmapPair);
  EXPECT_EQ(Class(18).TypeName(), "System.Drawing.Bitmap");
  EXPECT_EQ(Class(18).LibraryName(), kDrawing);
  EXPECT_EQ(graph_->libraries.at(16), kDrawing);
  // The comparer is described as a class without members, so no values follow its record.
  EXPECT_TRUE(Class(2).metadata->memberNames.empty());

  const auto& rootPairs = std::get<records::ArrayObject>(graph_->Get(3).body);
  EXPECT_EQ(rootPairs.elementType, records::SystemClassMember(kObjectPair));
  EXPECT_EQ(rootPairs.shape, records::BinaryArrayType::kSingle);
  EXPECT_EQ(rootPairs.lengths, std::vector<std::int32_t>{3});
  const auto& bitmapPairs = std::get<records::ArrayObject>(graph_->Get(14).body);
  EXPECT_EQ(bitmapPairs.elementType, records::SystemClassMember(kBitmapPair));
  EXPECT_EQ(bitmapPairs.lengths, std::vector<std::int32_t>{14});
}

TEST_F(WrittenStream, DictionaryMembersAndValues) {
  const std::vector<std::string> members = {"Version", "Comparer", "HashSize", "KeyValuePairs"};
  const records::ClassObject& root = Class(1);
  const records::ClassObject& bitmaps = Class(12);
  EXPECT_EQ(root.metadata->memberNames, members);
  EXPECT_EQ(bitmaps.metadata->memberNames, members);
  const std::vector<records::MemberType> rootTypes = {
      records::PrimitiveMember(records::PrimitiveType::kInt32),
      records::SystemClassMember(kComparer),
      records::PrimitiveMember(records::PrimitiveType::kInt32),
      records::SystemClassMember(kObjectPair + "[]")};
  EXPECT_EQ(root.metadata->memberTypes, rootTypes);
  EXPECT_EQ(bitmaps.metadata->memberTypes[3], records::SystemClassMember(kBitmapPair + "[]"));

  // Version equals the number of entries, and HashSize is the table size that many entries lead
  // to: 3 for 3 entries, 17 for the 14 bitmaps.
  EXPECT_EQ(Int(root.values[0]), 3);
  EXPECT_EQ(RefId(root.values[1]), 2);
  EXPECT_EQ(Int(root.values[2]), 3);
  EXPECT_EQ(RefId(root.values[3]), 3);
  EXPECT_EQ(Int(bitmaps.values[0]), 14);
  EXPECT_EQ(RefId(bitmaps.values[1]), 2);  // one comparer object for both dictionaries
  EXPECT_EQ(Int(bitmaps.values[2]), 17);
  EXPECT_EQ(RefId(bitmaps.values[3]), 14);
}

TEST_F(WrittenStream, PairsKeysAndBitmaps) {
  const records::ClassObject& first = Class(-4);
  EXPECT_EQ(first.metadata->memberNames, (std::vector<std::string>{"key", "value"}));
  // The root's values are declared as plain objects because they are strings and a dictionary. The
  // bitmap pairs name their value class exactly, as checked below.
  EXPECT_EQ(first.metadata->memberTypes,
            (std::vector<records::MemberType>{records::StringMember(), records::ObjectMember()}));
  EXPECT_EQ(Text(Class(-4).values[0]), "version");
  EXPECT_EQ(Text(Class(-4).values[1]), "1.0.4.0");
  EXPECT_EQ(Text(Class(-7).values[0]), "config");
  // 1,665 is the default size in MakeImageSet. The value reaches the graph as a single string,
  // whatever its length.
  EXPECT_EQ(Text(Class(-7).values[1]).size(), 1665u);
  EXPECT_EQ(Text(Class(-10).values[0]), "bitmaps");
  EXPECT_EQ(RefId(Class(-10).values[1]), 12);

  EXPECT_EQ(Class(-15).metadata->memberTypes[1], records::ClassMember("System.Drawing.Bitmap", 16));
  EXPECT_EQ(Class(18).metadata->memberNames, std::vector<std::string>{"Data"});
  EXPECT_EQ(Class(18).metadata->memberTypes[0],
            records::PrimitiveArrayMember(records::PrimitiveType::kByte));
  EXPECT_EQ(Class(18).metadata->libraryId, 16);

  const auto& pairs = std::get<records::ArrayObject>(graph_->Get(14).body).elements;
  ASSERT_EQ(pairs.size(), 14u);
  const auto& bitmaps = std::get<BitmapDictionary>(*imageSet_->Find("bitmaps"));
  // Follows the chain for each bitmap, from array element to pair, to bitmap, to byte array, and
  // expects the keys in ordinal order and the PNG bytes unchanged.
  for (std::size_t k = 0; k < 14; ++k) {
    const records::ClassObject& pair = Class(RefId(pairs[k]));
    EXPECT_EQ(Text(pair.values[0]), kFrameKeys[k]);
    const records::ClassObject& bitmap = Class(RefId(pair.values[1]));
    const auto& data =
        std::get<records::PrimitiveArrayObject>(graph_->Get(RefId(bitmap.values[0])).body);
    // The data ids run on in key order: "1.png" has 58 and "9.png", at k = 13, has 71.
    EXPECT_EQ(RefId(bitmap.values[0]), static_cast<std::int32_t>(58 + k));
    EXPECT_EQ(data.elementType, records::PrimitiveType::kByte);
    EXPECT_EQ(data.data, bitmaps.At(k).second.png);
  }
}

TEST_F(WrittenStream, LibraryComesBeforeTheFirstBitmapPair) {
  std::size_t library = 0;
  std::size_t firstPair = 0;
  for (const records::RecordInfo& record : graph_->records) {
    if (record.type == RecordType::kBinaryLibrary) library = record.index;
    // The id is optional, and an empty one does not equal -15, so records without an id are passed
    // over.
    if (record.objectId == -15) firstPair = record.index;
  }
  EXPECT_EQ(library, 20u);  // row 10, after the ten strings and references of the rows before
  EXPECT_EQ(firstPair, 21u);
}

TEST_F(WrittenStream, LengthFollowsTheFormula) {
  std::size_t pngBytes = 0;
  for (const auto& [key, bitmap] : std::get<BitmapDictionary>(*imageSet_->Find("bitmaps")))
    pngBytes += bitmap.png.size();
  // 5,018 bytes come before the first byte array. Each array then adds 10 bytes of its own, 1 for
  // the record type, 4 for the id, 4 for the length and 1 for the element type, and the end mark
  // adds the last byte. The 5,018 depends on the sample's texts, so a change to the version or to
  // the description's length moves it.
  EXPECT_EQ(stream_->size(), 5018 + pngBytes + 14 * 10 + 1);
  const auto firstArray = std::find_if(
      graph_->records.begin(), graph_->records.end(),
      [](const records::RecordInfo& r) { return r.type == RecordType::kArraySinglePrimitive; });
  EXPECT_EQ(firstArray->offset, 5018u);
  EXPECT_EQ(std::to_integer<std::uint8_t>(stream_->back()), 11);  // MessageEnd
}

TEST_F(WrittenStream, LongStringCarriesTwoLengthBytes) {
  const auto config = std::find_if(graph_->records.begin(), graph_->records.end(),
                                   [](const records::RecordInfo& r) { return r.objectId == 9; });
  ASSERT_NE(config, graph_->records.end());
  // record type, 4 id bytes, then the length 1,665 = 0x681 in 7-bit groups: 81 0D
  EXPECT_EQ(std::to_integer<std::uint8_t>((*stream_)[config->offset + 5]), 0x81);
  // The first group is 1 with the top bit set to say that more follows, the second is 13, and 13 *
  // 128 + 1 = 1,665. The text itself starts right after, at offset 7.
  EXPECT_EQ(std::to_integer<std::uint8_t>((*stream_)[config->offset + 6]), 0x0D);
  EXPECT_EQ(std::to_integer<char>((*stream_)[config->offset + 7]), '{');
}

// Other animations: the numbering and the dictionary state follow the count.
TEST(ImageSetEncoding, NumberingForOtherBitmapCounts) {
  struct Case {
    std::size_t count;
    std::int32_t hashSize;
  };
  // The table size grows in the steps 3, 7, 17, 37 and 89, and moves on when the entries no longer
  // fit: 3 bitmaps still fit 3, 4 need 7, and 18 go past 17 to 37. An empty dictionary has size 0.
  for (const Case& c :
       {Case{0, 0}, Case{1, 3}, Case{3, 3}, Case{4, 7}, Case{8, 17}, Case{18, 37}, Case{40, 89}}) {
    SCOPED_TRACE("bitmaps: " + std::to_string(c.count));
    // The description is kept to 20 characters, as its length plays no part in the numbering.
    const ImageSet imageSet = MakeImageSet(NumberedKeys(c.count), 20);
    const std::vector<std::byte> stream = EncodeImageSet(imageSet);
    const records::Graph graph = records::ReadGraph(stream);
    const auto& bitmaps = std::get<records::ClassObject>(graph.Get(12).body);
    EXPECT_EQ(std::get<records::PrimitiveValue>(bitmaps.values[0]).integer,
              static_cast<std::int64_t>(c.count));
    EXPECT_EQ(std::get<records::PrimitiveValue>(bitmaps.values[2]).integer, c.hashSize);
    // 20 records up to the library and the end mark are fixed. Each bitmap adds six: pair, key,
    // reference to the bitmap, bitmap, reference to the data and byte array. For 14 that is 21 +
    // 84 = 105. Without bitmaps there is no pairs reference, no array and no library, which leaves
    // 18.
    EXPECT_EQ(graph.records.size(), c.count == 0 ? 18u : 21 + 6 * c.count);
    std::set<std::int32_t> ids;
    for (const records::RecordInfo& record : graph.records) {
      if (record.objectId) {
        EXPECT_TRUE(ids.insert(*record.objectId).second);
      }
    }
    EXPECT_FALSE(ids.contains(13));
    if (c.count > 0) {
      // The set is sorted, so its last element is the highest id. For 14 bitmaps it is 15 + 56 =
      // 71, and for one bitmap 19.
      EXPECT_EQ(*ids.rbegin(), static_cast<std::int32_t>(15 + 4 * c.count));  // the last byte array
      EXPECT_EQ(graph.records[19].type, RecordType::kBinaryLibrary);
      EXPECT_EQ(graph.records[20].objectId, -15);
    } else {
      EXPECT_EQ(bitmaps.metadata->memberNames.size(), 3u);  // an empty dictionary stores no pairs
    }
    EXPECT_EQ(DecodeImageSet(stream), imageSet);
  }
}

TEST(ImageSetEncoding, RefusesOtherShapes) {
  ImageSet missing;
  missing.Add("version", std::string("1"));
  // One entry where three are needed: the count is what gets reported.
  EXPECT_NE(ErrorOf([&] { (void)EncodeImageSet(missing); }).find("found 1 entries"),
            std::string::npos);

  // The three right entries with the first two swapped. Order counts, because it decides the order
  // of the written records.
  ImageSet swapped;
  swapped.Add("config", std::string("{}"));
  swapped.Add("version", std::string("1"));
  swapped.Add("bitmaps", BitmapDictionary{});
  EXPECT_NE(ErrorOf([&] { (void)EncodeImageSet(swapped); }).find("\"version\", found \"config\""),
            std::string::npos);

  // The keys and their order are right here, so the type of the third value is what has to be
  // refused.
  ImageSet textBitmaps;
  textBitmaps.Add("version", std::string("1"));
  textBitmaps.Add("config", std::string("{}"));
  textBitmaps.Add("bitmaps", std::string("none"));
  EXPECT_NE(ErrorOf([&] { (void)EncodeImageSet(textBitmaps); }).find("bitmap dictionary"),
            std::string::npos);
}

// ---- decoding ------------------------------------------------------------------------------

TEST(ImageSetDecoding, RoundTripKeepsOrderAndExactKeys) {
  const ImageSet original = MakeImageSet();
  const std::vector<std::byte> stream = EncodeImageSet(original);
  const ImageSet decoded = DecodeImageSet(stream);
  EXPECT_EQ(decoded, original);  // pixels, sizes and PNG bytes of every bitmap

  ASSERT_EQ(decoded.Size(), 3u);
  EXPECT_EQ(decoded.At(0).first, "version");
  EXPECT_EQ(decoded.At(1).first, "config");
  EXPECT_EQ(decoded.At(2).first, "bitmaps");
  EXPECT_EQ(std::get<std::string>(decoded.At(0).second), "1.0.4.0");
  const auto& bitmaps = std::get<BitmapDictionary>(decoded.At(2).second);
  std::vector<std::string> keys;
  for (const auto& [key, bitmap] : bitmaps) {
    keys.push_back(key);
    EXPECT_EQ(bitmap.width, 5u);
    EXPECT_EQ(bitmap.height, 4u);
    EXPECT_EQ(bitmap.rgba.size(), 5u * 4 * 4);
  }
  EXPECT_EQ(keys, kFrameKeys);
  EXPECT_NE(bitmaps.Find("5.png"), nullptr);
  // Keys match exactly: neither a leading zero nor a change of case finds an entry.
  EXPECT_EQ(bitmaps.Find("05.png"), nullptr);
  EXPECT_EQ(bitmaps.Find("1.PNG"), nullptr);
  EXPECT_EQ(decoded.Find("Version"), nullptr);

  // Equal pictures are not merged. Each key has its own Bitmap and its own pixel buffer, so the
  // pointers differ although the contents compare equal.
  for (const auto& [a, b] : {std::pair{"5.png", "7.png"}, std::pair{"11.png", "13.png"},
                             std::pair{"12.png", "14.png"}}) {
    const Bitmap* first = bitmaps.Find(a);
    const Bitmap* second = bitmaps.Find(b);
    EXPECT_EQ(*first, *second) << a << " and " << b;
    EXPECT_NE(first, second);
    EXPECT_NE(first->rgba.data(), second->rgba.data());
  }
  EXPECT_NE(*bitmaps.Find("5.png"), *bitmaps.Find("6.png"));

  // Encoding the decoded set gives the same bytes again, so nothing the stream holds is lost on
  // the way.
  EXPECT_EQ(EncodeImageSet(decoded), stream);
}

TEST(ImageSetDecoding, ReadsTheDictionariesByMemberName) {
  // The member order of a dictionary is not what names its members.
  records::Writer writer;
  writer.SerializationHeader(1);
  records::ClassMetadata root;
  root.typeName = kObjectDictionary;
  root.hasMemberTypes = true;
  // The reverse of the stored order. The values below have to be written in the order declared
  // here, as the records give them no names.
  root.memberNames = {"KeyValuePairs", "HashSize", "Comparer", "Version"};
  root.memberTypes = {records::SystemClassMember(kObjectPair + "[]"),
                      records::PrimitiveMember(records::PrimitiveType::kInt32),
                      records::SystemClassMember(kComparer),
                      records::PrimitiveMember(records::PrimitiveType::kInt32)};
  writer.ClassWithMembersAndTypes(1, root);
  // In order: the pairs array 30, the HashSize 3, the comparer 20 and the Version 1.
  writer.MemberReference(30);  // forward, and ids far apart
  writer.Int32(3);
  writer.MemberReference(20);
  writer.Int32(1);
  records::ClassMetadata comparer;
  comparer.typeName = kComparer;
  comparer.hasMemberTypes = true;
  writer.ClassWithMembersAndTypes(20, comparer);
  const std::int32_t length[] = {1};
  // The array has one element, and the pair record written next is that element.
  writer.BinaryArray(30, records::BinaryArrayType::kSingle, length, {},
                     records::SystemClassMember(kObjectPair));
  records::ClassMetadata pair;
  pair.typeName = kObjectPair;
  pair.hasMemberTypes = true;
  // The value is declared before the key, so the first string, "text", is the value and the
  // second, "name", is the key. A decoder that went by position would swap them.
  pair.memberNames = {"value", "key"};
  pair.memberTypes = {records::ObjectMember(), records::StringMember()};
  writer.ClassWithMembersAndTypes(-900, pair);
  writer.BinaryObjectString(7, "text");
  writer.BinaryObjectString(8, "name");
  writer.MessageEnd();
  const ImageSet decoded = DecodeImageSet(writer.Data());
  ASSERT_EQ(decoded.Size(), 1u);
  EXPECT_EQ(decoded.At(0).first, "name");
  EXPECT_EQ(std::get<std::string>(decoded.At(0).second), "text");
}

// ---- damaged and foreign input -------------------------------------------------------------

// A stream of the stored form for two bitmaps, with one thing changed at a time.
struct Variant {
  // The defaults describe a stream that decodes, as VariantBaseDecodes shows, so a case that sets
  // one field knows what it is refused for.
  records::PrimitiveType versionType = records::PrimitiveType::kInt32;
  bool withHashSize = true;
  bool extraMember = false;
  std::int32_t hashSize = 3;
  bool withPairs = true;
  bool nullKey = false;
  bool duplicateKey = false;
  bool nullValue = false;
  bool nestedObjectDictionary = false;
  bool otherComparer = false;
  bool nullData = false;
  bool sharedBitmap = false;
  bool intData = false;
};

std::vector<std::byte> VariantStream(const Variant& v) {
  records::Writer writer;
  writer.SerializationHeader(1);
  // Writes one dictionary record. The switches of the variant act on the root only; the bitmap
  // dictionary comes out well formed each time.
  const auto dictionary = [&](std::int32_t id, std::int32_t pairsId, const std::string& type,
                              const std::string& pairType, bool root) {
    records::ClassMetadata metadata;
    metadata.typeName = type;
    metadata.hasMemberTypes = true;
    metadata.memberNames = {"Version", "Comparer"};
    metadata.memberTypes = {
        records::PrimitiveMember(root ? v.versionType : records::PrimitiveType::kInt32),
        records::SystemClassMember(kComparer)};
    // A member that is left out of the description must also be left out of the values, so the
    // conditions here are repeated below where the values are written, in the same order.
    if (!root || v.withHashSize) {
      metadata.memberNames.push_back("HashSize");
      metadata.memberTypes.push_back(records::PrimitiveMember(records::PrimitiveType::kInt32));
    }
    if (!root || v.withPairs) {
      metadata.memberNames.push_back("KeyValuePairs");
      metadata.memberTypes.push_back(records::SystemClassMember(pairType + "[]"));
    }
    if (root && v.extraMember) {
      metadata.memberNames.push_back("Count");
      metadata.memberTypes.push_back(records::PrimitiveMember(records::PrimitiveType::kInt32));
    }
    writer.ClassWithMembersAndTypes(id, metadata);
    // The value is written in the type the description announces. With Int64 the stream stays
    // readable, and the refusal comes from the member's type.
    writer.Primitive(
        records::PrimitiveValue{root ? v.versionType : records::PrimitiveType::kInt32, 2, 0, {}});
    writer.MemberReference(2);
    if (!root || v.withHashSize) writer.Int32(root ? v.hashSize : 3);
    if (!root || v.withPairs) writer.MemberReference(pairsId);
    if (root && v.extraMember) writer.Int32(2);
  };
  dictionary(1, 3, kObjectDictionary, kObjectPair, true);
  records::ClassMetadata comparer;
  comparer.typeName = v.otherComparer ? "System.OrdinalIgnoreCaseComparer" : kComparer;
  comparer.hasMemberTypes = true;
  writer.ClassWithMembersAndTypes(2, comparer);
  // Without the pairs member nothing refers to array 3, so the array and its pairs are left out
  // together with it.
  if (v.withPairs) {
    const std::int32_t two[] = {2};
    writer.BinaryArray(3, records::BinaryArrayType::kSingle, two, {},
                       records::SystemClassMember(kObjectPair));
    records::ClassMetadata pair;
    pair.typeName = kObjectPair;
    pair.hasMemberTypes = true;
    pair.memberNames = {"key", "value"};
    pair.memberTypes = {records::StringMember(), records::ObjectMember()};
    writer.ClassWithMembersAndTypes(-4, pair);
    // A null record takes the place of the string, so the pair still has two values and the
    // records after it keep their meaning.
    if (v.nullKey) {
      writer.ObjectNull();
    } else {
      writer.BinaryObjectString(5, "version");
    }
    if (v.nullValue) {
      writer.ObjectNull();
    } else {
      writer.BinaryObjectString(6, "1.0.4.0");
    }
    writer.ClassWithId(-7, -4);
    writer.BinaryObjectString(8, v.duplicateKey ? "version" : "bitmaps");
    // Points the value back at the root, which is an object dictionary and not a bitmap
    // dictionary.
    writer.MemberReference(v.nestedObjectDictionary ? 1 : 10);
  }
  dictionary(10, 11, kBitmapDictionary, kBitmapPair, false);
  const std::int32_t two[] = {2};
  writer.BinaryArray(11, records::BinaryArrayType::kSingle, two, {},
                     records::SystemClassMember(kBitmapPair));
  writer.BinaryLibrary(12, kDrawing);
  records::ClassMetadata pair;
  pair.typeName = kBitmapPair;
  pair.hasMemberTypes = true;
  pair.memberNames = {"key", "value"};
  pair.memberTypes = {records::StringMember(), records::ClassMember("System.Drawing.Bitmap", 12)};
  writer.ClassWithMembersAndTypes(-13, pair);
  writer.BinaryObjectString(14, "a.png");
  writer.MemberReference(15);
  writer.ClassWithId(-16, -13);
  writer.BinaryObjectString(17, "b.png");
  // Both pairs lead to bitmap 15 when sharing is asked for. Bitmap 18 is still written, but no
  // pair refers to it.
  writer.MemberReference(v.sharedBitmap ? 15 : 18);
  records::ClassMetadata bitmap;
  bitmap.typeName = "System.Drawing.Bitmap";
  bitmap.libraryId = 12;
  bitmap.hasMemberTypes = true;
  bitmap.memberNames = {"Data"};
  bitmap.memberTypes = {records::PrimitiveArrayMember(records::PrimitiveType::kByte)};
  writer.ClassWithMembersAndTypes(15, bitmap);
  if (v.nullData) {
    writer.ObjectNull();
  } else {
    writer.MemberReference(19);
  }
  writer.ClassWithId(18, 15);
  writer.MemberReference(20);
  const FileBytes png = MakeBitmap(1).png;
  // The same bytes passed off as 32-bit integers. The count is rounded down to whole elements: 103
  // bytes would give 25 elements and use 100 bytes.
  if (v.intData) {
    writer.ArraySinglePrimitive(19, records::PrimitiveType::kInt32,
                                static_cast<std::int32_t>(png.size() / 4),
                                std::span(png).first(png.size() / 4 * 4));
  } else {
    writer.ArraySinglePrimitive(19, records::PrimitiveType::kByte,
                                static_cast<std::int32_t>(png.size()), png);
  }
  writer.ArraySinglePrimitive(20, records::PrimitiveType::kByte,
                              static_cast<std::int32_t>(png.size()), png);
  writer.MessageEnd();
  return writer.Take();
}

// Shows that the unchanged variant is accepted; without this the refusals below could come from
// the hand-written stream itself.
TEST(ImageSetDecoding, VariantBaseDecodes) {
  const ImageSet decoded = DecodeImageSet(VariantStream(Variant{}));
  ASSERT_EQ(decoded.Size(), 2u);
  EXPECT_EQ(std::get<BitmapDictionary>(decoded.At(1).second).Size(), 2u);
}

TEST(ImageSetDecoding, RefusesWrongGraphs) {
  struct Case {
    const char* name;
    std::function<void(Variant&)> change;
    std::string fragment;
  };
  // Each case changes one field of the variant and gives a part of the message it must lead to.
  // "HashSize" is tested in both directions, set without pairs and zero with two pairs.
  const std::vector<Case> cases = {
      {"Version as Int64", [](Variant& v) { v.versionType = records::PrimitiveType::kInt64; },
       "member \"Version\" is Primitive Int64, expected Primitive Int32"},
      {"no HashSize", [](Variant& v) { v.withHashSize = false; }, "lacks the member \"HashSize\""},
      {"extra member", [](Variant& v) { v.extraMember = true; },
       "has the unexpected member \"Count\""},
      {"HashSize without pairs", [](Variant& v) { v.withPairs = false; },
       "HashSize 3 but no KeyValuePairs"},
      {"pairs without HashSize", [](Variant& v) { v.hashSize = 0; }, "HashSize 0 but 2 pairs"},
      {"null key", [](Variant& v) { v.nullKey = true; }, "null key"},
      {"duplicate key", [](Variant& v) { v.duplicateKey = true; },
       "the key \"version\" appears twice"},
      {"null value", [](Variant& v) { v.nullValue = true; }, "the value of \"version\" is null"},
      {"nested object dictionary", [](Variant& v) { v.nestedObjectDictionary = true; },
       "expected a string or \"" + kBitmapDictionary + "\""},
      {"other comparer", [](Variant& v) { v.otherComparer = true; },
       "type \"System.OrdinalIgnoreCaseComparer\" is not allowed"},
      {"null bitmap data", [](Variant& v) { v.nullData = true; }, "bitmap \"a.png\" has no Data"},
      {"one bitmap for two keys", [](Variant& v) { v.sharedBitmap = true; },
       "bitmap \"b.png\" (object 15) is used twice"},
      {"Int32 array as data", [](Variant& v) { v.intData = true; },
       "type \"System.Int32[]\" is not allowed"},
  };
  for (const Case& c : cases) {
    Variant variant;
    c.change(variant);
    const std::vector<std::byte> stream = VariantStream(variant);
    const std::string message = ErrorOf([&] { (void)DecodeImageSet(stream); });
    EXPECT_NE(message.find(c.fragment), std::string::npos) << c.name << ": " << message;
    // Searching backwards from position 0 finds the text only at the very start, so each message
    // has to open with the record it is about.
    EXPECT_EQ(message.rfind("record ", 0), 0u) << c.name << ": " << message;
  }
}

// Encodes and reads the sample anew for each test. The graph supplies the offsets of the records,
// which the tests use to patch single bytes in copies of the stream.
class DamagedStream : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_ = EncodeImageSet(MakeImageSet());
    graph_ = records::ReadGraph(stream_);
  }
  // The result is dereferenced directly, so a record that matches has to exist.
  const records::RecordInfo& Find(
      const std::function<bool(const records::RecordInfo&)>& match) const {
    return *std::find_if(graph_.records.begin(), graph_.records.end(), match);
  }
  // Overwrites four bytes in place, low byte first, so 99 is stored as 63 00 00 00. The length of
  // the stream and the other offsets stay as they are.
  void PutInt32(std::vector<std::byte>& bytes, std::size_t offset, std::uint32_t value) const {
    for (int i = 0; i < 4; ++i)
      bytes[offset + i] = std::byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  std::string Decode(const std::vector<std::byte>& bytes) const {
    return ErrorOf([&] { (void)DecodeImageSet(bytes); });
  }
  // Gives the offset of the first match, or the length of the stream when there is none.
  std::size_t FindText(const std::string& text) const {
    const auto found =
        std::search(stream_.begin(), stream_.end(), text.begin(), text.end(),
                    [](std::byte a, char b) { return std::to_integer<char>(a) == b; });
    return static_cast<std::size_t>(found - stream_.begin());
  }

  std::vector<std::byte> stream_;
  records::Graph graph_;
};

TEST_F(DamagedStream, CutAtEveryRecordBoundaryAndInsideRecords) {
  std::vector<std::size_t> cuts;
  for (const records::RecordInfo& record : graph_.records) {
    cuts.push_back(record.offset);
    // Points just behind the record type, inside the id and a little further on. Those past the
    // end are left out, as for the one-byte end mark.
    for (const std::size_t inside : {1u, 3u, 6u}) {
      if (record.offset + inside < stream_.size()) cuts.push_back(record.offset + inside);
    }
  }
  // The record before the end mark, which is the byte array of the last bitmap.
  const records::RecordInfo& lastArray = graph_.records[graph_.records.size() - 2];
  cuts.push_back(lastArray.offset + 10 + 100);  // inside the PNG bytes
  for (const std::size_t cut : cuts) {
    const std::vector<std::byte> shortened(stream_.begin(),
                                           stream_.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::string message = Decode(shortened);
    const bool said =
        message.find("ends") != std::string::npos || message.find("empty") != std::string::npos;
    // The first cut is at offset 0 and leaves an empty stream, which is why two wordings are
    // accepted.
    EXPECT_TRUE(said) << "cut at " << cut << ": " << message;
  }
  // Only the end mark is taken off. The other 104 records are whole, and the message must still
  // name the 105th.
  const std::vector<std::byte> noEnd(stream_.begin(), stream_.end() - 1);
  EXPECT_NE(Decode(noEnd).find("record 105 at byte " + records::FormatCount(stream_.size() - 1) +
                               ": stream ends before MessageEnd"),
            std::string::npos);
}

TEST_F(DamagedStream, Table) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::byte>&)> change;
    std::function<std::string()> fragment;
  };
  // The reference from the first bitmap to its byte array. Its target id starts one byte in, after
  // the record type.
  const records::RecordInfo& toFirstData =
      Find([](const records::RecordInfo& r) { return r.reference == 58; });
  const records::RecordInfo& key17 =
      Find([](const records::RecordInfo& r) { return r.objectId == 17; });
  const records::RecordInfo& comparer =
      Find([](const records::RecordInfo& r) { return r.objectId == 2; });
  const records::RecordInfo& library =
      Find([](const records::RecordInfo& r) { return r.objectId == 16; });
  const records::RecordInfo& bitmap21 =
      Find([](const records::RecordInfo& r) { return r.objectId == 21; });
  const records::RecordInfo& lastArray = graph_.records[graph_.records.size() - 2];
  // Built before any damage is done, so the position comes from the good stream. In-place changes
  // keep it valid.
  const std::string at = [](const records::RecordInfo& r) {
    return "record " + std::to_string(r.index) + " at byte " + records::FormatCount(r.offset) +
           ": ";
  }(toFirstData);
  // The unknown class is reached by searching for the name followed by the byte 01, the low byte
  // of its member count. In the longer type names a comma follows instead, and in the pair's
  // member type the library id 16. Offset 20 is the last letter, so "Bitmap" becomes "Bitmaq".
  const std::vector<Case> cases = {
      {"dangling reference", [&](auto& s) { PutInt32(s, toFirstData.offset + 1, 99); },
       [&] { return at + "MemberReference to 99, but no object has that id"; }},
      {"duplicate id", [&](auto& s) { PutInt32(s, key17.offset + 1, 5); },
       [&] {
         // Record 8 is the string "version", the first object with id 5. The later record is the
         // one reported.
         return "record " + std::to_string(key17.index) + " at byte " +
                records::FormatCount(key17.offset) +
                ": BinaryObjectString: id 5 is already used by record 8";
       }},
      {"unknown class",
       [&](auto& s) { s[FindText("System.Drawing.Bitmap\x01") + 20] = std::byte{'q'}; },
       [] { return "type \"System.Drawing.Bitmaq\" is not allowed"; }},
      {"unknown library", [&](auto& s) { s[library.offset + 6 + 2] = std::byte{'S'}; },
       [] {
         // One type byte, four id bytes and one length byte stand before the library's name, so
         // the change falls on its third letter. One length byte is enough, as the name is shorter
         // than 128 characters.
         return "member \"value\" is Class \"System.Drawing.Bitmap\" of library \"SyStem.Drawing, "
                "Version";
       }},
      {"library id never defined", [&](auto& s) { PutInt32(s, toFirstData.offset - 4, 77); },
       [] {
         // A class record ends with its library id, so the four bytes before its first value are
         // that id. No library 77 is defined.
         return "class \"System.Drawing.Bitmap\" names library 77, but no BinaryLibrary with that "
                "id came before";
       }},
      {"root of another type", [&](auto& s) { PutInt32(s, 1, 12); },
       [] {
         // The root id follows the first byte of the stream. Object 12 exists and is a dictionary,
         // but the one for bitmaps.
         return "the root object is \"" + kBitmapDictionary + "\", expected \"" +
                kObjectDictionary + "\"";
       }},
      {"huge byte array", [&](auto& s) { PutInt32(s, lastArray.offset + 5, 0x7FFFFFFF); },
       [] {
         // The count stands after the type byte and the id. It asks for far more than the stream
         // has left, and the message compares the need with that.
         return "ArraySinglePrimitive ends early: 2,147,483,647 Byte elements: 2,147,483,647 bytes "
                "needed";
       }},
      {"method call record", [&](auto& s) { s[comparer.offset] = std::byte{21}; },
       [&] {
         // Only the type byte of the comparer's record is changed; the kind of record is refused
         // by its number.
         return "record 5 at byte " + records::FormatCount(comparer.offset) +
                ": MethodCall records";
       }},
      {"bytes after MessageEnd",
       [](auto& s) {
         // Added after the end mark, so the 105 records before them are still complete. They
         // appear as 0C 00 07 in the message.
         s.insert(s.end(), {std::byte{12}, std::byte{0}, std::byte{7}});
       },
       [&] {
         return "3 bytes follow MessageEnd, from byte " + records::FormatCount(stream_.size()) +
                " (0C 00 07)";
       }},
      {"ClassWithId before its class", [&](auto& s) { PutInt32(s, bitmap21.offset + 5, 77); },
       [] {
         // The id of the class to copy from stands after the object's own id, hence the offset of
         // 5. The ids in this stream go no higher than 71.
         return "refers to the class of object 77, but no class record with that id came before";
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from a new copy, so the damage of one does not reach the next.
    std::vector<std::byte> damaged = stream_;
    c.change(damaged);
    const std::string message = Decode(damaged);
    EXPECT_NE(message.find(c.fragment()), std::string::npos) << c.name << ": " << message;
  }
}

TEST_F(DamagedStream, BitmapWhosePngIsCutShort) {
  ImageSet imageSet = MakeImageSet();
  BitmapDictionary bitmaps;
  for (const auto& [key, bitmap] : std::get<BitmapDictionary>(*imageSet.Find("bitmaps"))) {
    Bitmap copy = bitmap;
    if (key == "10.png") {
      // Keeps the first half of the PNG while the size and pixels in memory stay right. The
      // encoder writes the bytes as they are, so the damage is found on decoding.
      copy.png = std::vector<std::byte>(copy.png.begin(), copy.png.begin() + copy.png.size() / 2);
    }
    bitmaps.Add(key, std::move(copy));
  }
  ImageSet damaged;
  damaged.Add("version", std::string("1.0.4.0"));
  damaged.Add("config", std::string("{}"));
  damaged.Add("bitmaps", std::move(bitmaps));
  const std::vector<std::byte> stream = EncodeImageSet(damaged);
  const std::string message = Decode(stream);
  EXPECT_NE(message.find(": bitmap \"10.png\": "), std::string::npos) << message;
  // The byte array of "10.png": row 40, record 92 counting the strings and references.
  EXPECT_EQ(message.rfind("record 92 at byte ", 0), 0u) << message;
}

TEST_F(DamagedStream, LimitsOnRecordsAndBitmaps) {
  // The sample is one past each limit set here: 105 records, 14 bitmaps, 3 entries and a width of
  // 5.
  ImageSetDecodeLimits limits;
  limits.maxRecords = 104;
  EXPECT_NE(ErrorOf([&] { (void)DecodeImageSet(stream_, limits); }).find("more than 104 records"),
            std::string::npos);
  // Back to the defaults before the next limit, so each refusal comes from a single changed value.
  limits = {};
  limits.maxBitmaps = 13;
  EXPECT_NE(ErrorOf([&] { (void)DecodeImageSet(stream_, limits); }).find("more than 13 bitmaps"),
            std::string::npos);
  limits = {};
  limits.maxEntries = 2;
  EXPECT_NE(ErrorOf([&] {
              (void)DecodeImageSet(stream_, limits);
            }).find("3 entries, more than the limit of 2"),
            std::string::npos);
  limits = {};
  // The limit on the picture's size applies to each PNG, so the first bitmap in the stream is the
  // one named.
  limits.png.maxWidth = 4;
  EXPECT_NE(ErrorOf([&] { (void)DecodeImageSet(stream_, limits); }).find("bitmap \"1.png\": "),
            std::string::npos);
}

}  // namespace
}  // namespace quillora::imageset
