/*
 * Builds record streams in memory with Writer, hands the bytes to ReadGraph and checks either the
 * graph that comes back or the text of the RecordError it throws. The order of the Writer calls is
 * the layout of the stream: the header comes first, and a class or array record is followed by its
 * values in declared order, either as raw bytes or as records of their own. Writer puts out wrong
 * sequences as readily as right ones, which the damage cases use. Offsets in the expectations
 * follow from record sizes, starting from a header of 17 bytes, so a change to what a test writes
 * moves them.
 */
#include "records/nrbf_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/nrbf_writer.h"
#include "records/record_error.h"

namespace quillora::records {
namespace {

// Only RecordError is caught, so any other exception escapes and fails the calling test. A stream
// that is accepted gives "(no error)", which contains none of the fragments the tests look for.
// The text is copied into the returned string because the exception object ends with the handler.
std::string ErrorOf(std::span<const std::byte> stream, const ReadLimits& limits = {}) {
  try {
    (void)ReadGraph(stream, limits);
  } catch (const RecordError& error) {
    return error.what();
  }
  return "(no error)";
}

// Names and types run in parallel: types[i] describes names[i]. No library id is set, so a class
// built here goes out as a system class record and reads back with an empty library name.
ClassMetadata Typed(std::string type, std::vector<std::string> names,
                    std::vector<MemberType> types) {
  ClassMetadata metadata;
  metadata.typeName = std::move(type);
  metadata.memberNames = std::move(names);
  metadata.hasMemberTypes = true;
  metadata.memberTypes = std::move(types);
  return metadata;
}

// hasMemberTypes keeps its default, which the first test reads back as false. With no declared
// types, each member value must be a record that says what it is; a raw number could not be told
// apart.
ClassMetadata Untyped(std::string type, std::vector<std::string> names,
                      std::optional<std::int32_t> library) {
  ClassMetadata metadata;
  metadata.typeName = std::move(type);
  metadata.memberNames = std::move(names);
  metadata.libraryId = library;
  return metadata;
}

// Serves both as array input and as the expected contents, so it shows that the bytes pass through
// unchanged but not that their order is right. The 0xFB check on the Int16 matrix covers byte
// order.
std::vector<std::byte> Int32s(std::initializer_list<std::int32_t> values) {
  Writer writer;
  for (const std::int32_t value : values) writer.Int32(value);
  return writer.Take();
}

// std::get throws if the object is of another kind, which fails the test at that point. The result
// refers into the graph, so the graph has to stay alive while it is used.
const ClassObject& ClassOf(const Graph& graph, std::int32_t id) {
  return std::get<ClassObject>(graph.Get(id).body);
}
// Throws std::bad_variant_access when the value is a null or an inline primitive, so a call also
// checks that the value is a reference.
std::int32_t RefOf(const Value& value) { return std::get<ObjectRef>(value).id; }

// Objects are read in stream order but refer to each other freely: to objects that come
// later, to the root from inside, with ids that are neither consecutive nor ordered.
TEST(NrbfReader, ForwardReferencesAndSparseIds) {
  Writer writer;
  writer.SerializationHeader(1000);
  // The six member values that follow must come in this order. Members typed as primitives are
  // written raw without a record type byte; the others are each a record, here references to
  // objects not yet seen.
  writer.ClassWithMembersAndTypes(
      1000, Typed("Demo.Root", {"name", "child", "count", "numbers", "list", "flag"},
                  {StringMember(), ObjectMember(), PrimitiveMember(PrimitiveType::kInt32),
                   PrimitiveArrayMember(PrimitiveType::kInt32),
                   MemberType{BinaryType::kObjectArray, {}, {}, 0},
                   PrimitiveMember(PrimitiveType::kBoolean)}));
  writer.MemberReference(7);   // a string that comes later
  writer.MemberReference(-3);  // a value object that comes later
  // Raw Int32, four bytes with no record around them. That is why neither this value nor the flag
  // below shows up in the record listing checked at the end.
  writer.Int32(42);
  writer.MemberReference(555);
  writer.MemberReference(9000);
  writer.UInt8(1);
  writer.BinaryObjectString(7, "seven");
  // Unlike objects, a library cannot be referred to ahead of its record: it has to stand before
  // the class that names 77.
  writer.BinaryLibrary(77, "Demo.Lib, Version=1.0.0.0");
  writer.ClassWithMembers(-3, Untyped("Demo.Child", {"a", "b"}, 77));
  // Member "a" has no declared type, so its value carries its own type code. 2.5 is exact in
  // binary, which allows a plain equality check later.
  writer.MemberPrimitiveTyped(PrimitiveValue{PrimitiveType::kDouble, 0, 2.5, {}});
  writer.ObjectNull();
  writer.ArraySinglePrimitive(555, PrimitiveType::kInt32, 3, Int32s({1, -2, 300000}));
  // Five elements are filled by three records: the string gives element 0, the null run elements 1
  // to 3, and the reference element 4.
  writer.ArraySingleObject(9000, 5);
  writer.BinaryObjectString(8, "x");
  writer.ObjectNullMultiple256(3);
  writer.MemberReference(1000);  // back to the root
  writer.MessageEnd();

  const Graph graph = ReadGraph(writer.Data());
  EXPECT_EQ(graph.rootId, 1000);
  // The objects are 1000, 7, -3, 555, 9000 and 8. Library 77 has an id too but is not counted as
  // an object.
  EXPECT_EQ(graph.objects.size(), 6u);
  const ClassObject& root = ClassOf(graph, 1000);
  EXPECT_EQ(root.TypeName(), "Demo.Root");
  EXPECT_TRUE(root.LibraryName().empty());
  EXPECT_EQ(std::get<StringObject>(graph.Get(RefOf(*root.Member("name"))).body).value, "seven");
  EXPECT_EQ(std::get<PrimitiveValue>(*root.Member("count")).integer, 42);
  EXPECT_EQ(std::get<PrimitiveValue>(*root.Member("flag")).integer, 1);

  const ClassObject& child = ClassOf(graph, RefOf(*root.Member("child")));
  EXPECT_EQ(child.TypeName(), "Demo.Child");
  EXPECT_EQ(child.LibraryName(), "Demo.Lib, Version=1.0.0.0");
  EXPECT_FALSE(child.metadata->hasMemberTypes);
  EXPECT_EQ(std::get<PrimitiveValue>(child.values[0]).type, PrimitiveType::kDouble);
  EXPECT_EQ(std::get<PrimitiveValue>(child.values[0]).real, 2.5);
  EXPECT_TRUE(std::holds_alternative<NullValue>(child.values[1]));

  const auto& numbers = std::get<PrimitiveArrayObject>(graph.Get(555).body);
  EXPECT_EQ(numbers.count, 3u);
  EXPECT_EQ(numbers.data, Int32s({1, -2, 300000}));

  const auto& list = std::get<ArrayObject>(graph.Get(9000).body);
  ASSERT_EQ(list.elements.size(), 5u);
  EXPECT_EQ(std::get<StringObject>(graph.Get(RefOf(list.elements[0])).body).value, "x");
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::holds_alternative<NullValue>(list.elements[i]));
  EXPECT_EQ(RefOf(list.elements[4]), 1000);

  // The listing: every record, its place and its id, in stream order.
  const std::vector<RecordType> kinds = {RecordType::kSerializedStreamHeader,
                                         RecordType::kSystemClassWithMembersAndTypes,
                                         RecordType::kMemberReference,
                                         RecordType::kMemberReference,
                                         RecordType::kMemberReference,
                                         RecordType::kMemberReference,
                                         RecordType::kBinaryObjectString,
                                         RecordType::kBinaryLibrary,
                                         RecordType::kClassWithMembers,
                                         RecordType::kMemberPrimitiveTyped,
                                         RecordType::kObjectNull,
                                         RecordType::kArraySinglePrimitive,
                                         RecordType::kArraySingleObject,
                                         RecordType::kBinaryObjectString,
                                         RecordType::kObjectNullMultiple256,
                                         RecordType::kMemberReference,
                                         RecordType::kMessageEnd};
  // The sizes must agree before the loop indexes both vectors.
  ASSERT_EQ(graph.records.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(graph.records[i].type, kinds[i]) << i;
    // Record indexes count from 1, so the entry at position 0 has index 1.
    EXPECT_EQ(graph.records[i].index, i + 1);
    if (i > 0) {
      EXPECT_GT(graph.records[i].offset, graph.records[i - 1].offset);
    }
  }
  // The header takes one type byte and four Int32 fields, 1 + 4 * 4 = 17 bytes, so the root record
  // starts at byte 17.
  EXPECT_EQ(graph.records[1].offset, 17u);
  EXPECT_EQ(graph.records[1].name, "Demo.Root");
  EXPECT_EQ(graph.records[7].objectId, 77);
  EXPECT_EQ(graph.records[7].name, "Demo.Lib, Version=1.0.0.0");
  EXPECT_EQ(graph.records[15].reference, 1000);
  // An object remembers the record that defined it: the child is the ninth record, at position 8
  // of the listing.
  EXPECT_EQ(graph.Get(-3).place.index, 9u);
}

TEST(NrbfReader, ArraysOfEveryShape) {
  Writer writer;
  writer.SerializationHeader(1);
  const std::array<std::int32_t, 2> dims = {2, 3};
  writer.BinaryArray(1, BinaryArrayType::kRectangular, dims, {},
                     PrimitiveMember(PrimitiveType::kInt16));
  // A rectangular array stores its elements in one flat run, so lengths 2 and 3 call for 6 values.
  // They are 0, -1 and so on down to -5.
  for (int i = 0; i < 6; ++i) writer.Primitive(PrimitiveValue{PrimitiveType::kInt16, -i, 0, {}});
  const std::array<std::int32_t, 1> two = {2};
  const std::array<std::int32_t, 1> bound = {5};
  // The lower bound 5 is kept beside the elements and does not shift them: the string "five" is
  // still at position 0 of the vector.
  writer.BinaryArray(2, BinaryArrayType::kSingleOffset, two, bound, StringMember());
  writer.BinaryObjectString(3, "five");
  writer.ObjectNull();
  writer.BinaryArray(4, BinaryArrayType::kJagged, two, {},
                     PrimitiveArrayMember(PrimitiveType::kByte));
  const std::array<std::byte, 2> bytes = {std::byte{9}, std::byte{8}};
  // The first element is an array written in place and the second a reference to it. Both come
  // back as a reference to 5, since an inline object is stored under its id and the slot only
  // points to it.
  writer.ArraySinglePrimitive(5, PrimitiveType::kByte, 2, bytes);
  writer.MemberReference(5);
  writer.ArraySingleString(6, 300);
  // A run of 299 does not fit the one-byte count of ObjectNullMultiple256, so the record with the
  // Int32 count is used. It fills elements 0 to 298 and leaves 299 for the string.
  writer.ObjectNullMultiple(299);
  writer.BinaryObjectString(7, "last");
  // Char elements are UTF-8 and differ in size, here one byte and then two, so they cannot be
  // taken as a fixed-size block. They are written one by one after the head and come back in
  // texts, not data.
  writer.ArraySinglePrimitive(8, PrimitiveType::kChar, 2, {});
  writer.Primitive(PrimitiveValue{PrimitiveType::kChar, 0, 0, "a"});
  writer.Primitive(PrimitiveValue{PrimitiveType::kChar, 0, 0, "\xC3\xA9"});
  // A Decimal travels as a length-prefixed string and is kept as text, so the final zero of -12.50
  // survives.
  writer.ArraySinglePrimitive(9, PrimitiveType::kDecimal, 1, {});
  writer.String("-12.50");
  // An array as the inline value of a member whose class type names it.
  writer.ClassWithMembersAndTypes(
      10, Typed("Demo.Holder", {"items"}, {SystemClassMember("Demo.Item[]")}));
  writer.BinaryArray(11, BinaryArrayType::kSingle, two, {}, SystemClassMember("Demo.Item"));
  writer.ObjectNullMultiple256(2);
  writer.MessageEnd();

  const Graph graph = ReadGraph(writer.Data());
  const auto& matrix = std::get<PrimitiveArrayObject>(graph.Get(1).body);
  EXPECT_EQ(matrix.shape, BinaryArrayType::kRectangular);
  EXPECT_EQ(matrix.lengths, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(matrix.count, 6u);
  EXPECT_EQ(matrix.data.size(), 12u);
  // Element 5 starts at byte 5 * 2 = 10. As an Int16, -5 is 0xFFFB, and its low byte comes first.
  EXPECT_EQ(std::to_integer<int>(matrix.data[10]), 0xFB);  // -5 as little-endian Int16

  const auto& offset = std::get<ArrayObject>(graph.Get(2).body);
  EXPECT_EQ(offset.lowerBounds, std::vector<std::int32_t>{5});
  EXPECT_EQ(offset.elements.size(), 2u);

  const auto& jagged = std::get<ArrayObject>(graph.Get(4).body);
  EXPECT_EQ(RefOf(jagged.elements[0]), 5);
  EXPECT_EQ(RefOf(jagged.elements[1]), 5);

  const auto& strings = std::get<ArrayObject>(graph.Get(6).body);
  ASSERT_EQ(strings.elements.size(), 300u);
  EXPECT_EQ(RefOf(strings.elements[299]), 7);

  EXPECT_EQ(std::get<PrimitiveArrayObject>(graph.Get(8).body).texts,
            (std::vector<std::string>{"a", "\xC3\xA9"}));
  EXPECT_EQ(std::get<PrimitiveArrayObject>(graph.Get(9).body).texts,
            std::vector<std::string>{"-12.50"});
  EXPECT_EQ(RefOf(ClassOf(graph, 10).values[0]), 11);
  EXPECT_EQ(std::get<ArrayObject>(graph.Get(11).body).elements.size(), 2u);
}

TEST(NrbfReader, EveryPrimitiveTypeReadsBack) {
  // Values sit at the edges of their types. Integers of every width share one signed field, so the
  // largest UInt64 appears as -1, the same 64 bits. Char and Decimal use the text field, and the
  // floating-point values are exact in binary.
  const std::vector<PrimitiveValue> values = {
      {PrimitiveType::kBoolean, 1, 0, {}},
      {PrimitiveType::kByte, 250, 0, {}},
      {PrimitiveType::kChar, 0, 0, "\xE2\x82\xAC"},
      {PrimitiveType::kDecimal, 0, 0, "79228162514264337593543950335"},
      {PrimitiveType::kDouble, 0, -0.125, {}},
      {PrimitiveType::kInt16, -32768, 0, {}},
      {PrimitiveType::kInt32, -2147483647 - 1, 0, {}},
      {PrimitiveType::kInt64, -5, 0, {}},
      {PrimitiveType::kSByte, -128, 0, {}},
      {PrimitiveType::kSingle, 0, 1.5, {}},
      {PrimitiveType::kTimeSpan, 36000000000, 0, {}},
      {PrimitiveType::kDateTime, 0x48D0000000000001, 0, {}},
      {PrimitiveType::kUInt16, 65535, 0, {}},
      {PrimitiveType::kUInt32, 4294967295, 0, {}},
      {PrimitiveType::kUInt64, -1, 0, {}},
  };
  Writer writer;
  writer.SerializationHeader(1);
  writer.ArraySingleObject(1, static_cast<std::int32_t>(values.size()));
  // Elements of an object array have no declared type, so each number is wrapped in a record with
  // its own type code.
  for (const PrimitiveValue& value : values) writer.MemberPrimitiveTyped(value);
  writer.MessageEnd();
  const Graph graph = ReadGraph(writer.Data());
  const auto& elements = std::get<ArrayObject>(graph.Get(1).body).elements;
  ASSERT_EQ(elements.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(std::get<PrimitiveValue>(elements[i]), values[i])
        << PrimitiveTypeName(values[i].type);
  }
}

// Class records nested inside each other as member values: the reader keeps its own
// stack, so depth costs memory in proportion to the input, not the call stack.
TEST(NrbfReader, DeepNestingNeedsNoRecursion) {
  constexpr std::int32_t kDepth = 100'000;
  Writer writer;
  writer.SerializationHeader(1);
  writer.ClassWithMembersAndTypes(1, Typed("Demo.Node", {"next"}, {ObjectMember()}));
  // Each ClassWithId reuses the member list of object 1, and each is the value of "next" in the
  // object before it. No object is complete until the single null below, which ends all 100,000 at
  // once.
  for (std::int32_t id = 2; id <= kDepth; ++id) writer.ClassWithId(id, 1);
  writer.ObjectNull();
  writer.MessageEnd();
  const Graph graph = ReadGraph(writer.Data());
  EXPECT_EQ(graph.objects.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(RefOf(ClassOf(graph, 1).values[0]), 2);
  EXPECT_TRUE(std::holds_alternative<NullValue>(ClassOf(graph, kDepth).values[0]));
}

// One stream that must be refused. The fragment is searched for inside the message, so a case can
// leave out the record number and offset where they don't matter; the limits stay at their
// defaults unless a case lowers them.
struct DamageCase {
  const char* name;
  std::function<void(Writer&)> build;  // everything after the header
  std::string fragment;
  ReadLimits limits = {};
};

TEST(NrbfReader, RefusesDamagedStreams) {
  // Takes 10 bytes: type, id, length prefix and four letters. What follows it is therefore record
  // 3 at byte 17 + 10 = 27.
  const auto rootString = [](Writer& w) { w.BinaryObjectString(1, "root"); };
  const std::vector<DamageCase> cases = {
      {"dangling reference",
       [](Writer& w) {
         // The array head is 9 bytes, which puts the reference at 17 + 9 = 26. A reference may
         // point forward, so a missing target is known only once the whole stream is read, yet the
         // message still gives the place of the reference.
         w.ArraySingleObject(1, 1);
         w.MemberReference(99);
         w.MessageEnd();
       },
       "record 3 at byte 26: MemberReference to 99, but no object has that id"},
      {"reference to a library",
       [](Writer& w) {
         // Libraries and objects draw ids from the same number space, so 5 is found but is the
         // wrong kind of thing. The collision case below relies on the same rule.
         w.BinaryLibrary(5, "L");
         w.ArraySingleObject(1, 1);
         w.MemberReference(5);
         w.MessageEnd();
       },
       "MemberReference to 5, which is a BinaryLibrary, not an object"},
      {"duplicate id",
       [&](Writer& w) {
         rootString(w);
         w.BinaryObjectString(1, "again");
         w.MessageEnd();
       },
       "record 3 at byte 27: BinaryObjectString: id 1 is already used by record 2 "
       "(BinaryObjectString at byte 17)"},
      {"library id used by an object",
       [&](Writer& w) {
         rootString(w);
         w.BinaryLibrary(1, "L");
         w.MessageEnd();
       },
       "BinaryLibrary: id 1 is already used by record 2"},
      {"id 0", [](Writer& w) { w.BinaryObjectString(0, "zero"); }, "object id 0 is not allowed"},
      {"huge primitive array",
       [](Writer& w) {
         // 2,147,483,647 elements of 8 bytes need more than 32 bits to count, so the size must be
         // worked out in 64 bits. The one byte left is MessageEnd.
         w.ArraySinglePrimitive(1, PrimitiveType::kInt64, 0x7FFFFFFF, {});
         w.MessageEnd();
       },
       "ArraySinglePrimitive ends early: 2,147,483,647 Int64 elements: 17,179,869,176 bytes "
       "needed, 1 left"},
      {"negative array length",
       [](Writer& w) { w.ArraySinglePrimitive(1, PrimitiveType::kByte, -1, {}); },
       "Length is -1, must not be negative"},
      {"huge string length",
       [](Writer& w) {
         // Written byte by byte, because Writer would derive the prefix from a real string. Four
         // groups of seven one-bits and then 7 give 2^31 - 1, the largest length allowed.
         w.UInt8(6);
         w.Int32(1);
         for (const int b : {0xFF, 0xFF, 0xFF, 0xFF, 0x07}) w.UInt8(static_cast<std::uint8_t>(b));
         w.Bytes(std::vector<std::byte>(10));
       },
       "BinaryObjectString ends early: the string value of 2,147,483,647 bytes: 2,147,483,647 "
       "bytes needed, 10 left"},
      {"length prefix of six bytes",
       [](Writer& w) {
         // The fifth byte still has its high bit set, which announces a sixth. The prefix is
         // refused for its length, whatever value it would add up to.
         w.UInt8(6);
         w.Int32(1);
         for (const int b : {0x80, 0x80, 0x80, 0x80, 0x80, 0x01})
           w.UInt8(static_cast<std::uint8_t>(b));
       },
       "the length prefix of the string value is longer than 5 bytes"},
      {"length over 2^31-1",
       [](Writer& w) {
         // One more than before in the last group: 8 * 2^28 + 2^28 - 1 = 2,415,919,103, still five
         // bytes but over the maximum.
         w.UInt8(6);
         w.Int32(1);
         for (const int b : {0xFF, 0xFF, 0xFF, 0xFF, 0x08}) w.UInt8(static_cast<std::uint8_t>(b));
       },
       "the length of the string value is over 2,147,483,647 bytes"},
      {"member count beyond the bytes",
       [](Writer& w) {
         // A member count is checked against the bytes left at 3 bytes per member, so a million
         // members ask for 3,000,000 before any name is read.
         w.UInt8(4);
         w.Int32(1);
         w.String("Demo.Many");
         w.Int32(1'000'000);
       },
       "SystemClassWithMembersAndTypes ends early: 1,000,000 members of \"Demo.Many\": 3,000,000 "
       "bytes needed, 0 left"},
      {"rank beyond the bytes",
       [](Writer& w) {
         // The rank of 1000 needs 4,000 bytes of lengths, and only the one Int32 below is there.
         w.UInt8(7);
         w.Int32(1);
         w.UInt8(static_cast<std::uint8_t>(BinaryArrayType::kRectangular));
         w.Int32(1000);
         w.Int32(1);
       },
       "BinaryArray ends early: the lengths of 1,000 dimensions: 4,000 bytes needed, 4 left"},
      {"too many object elements",
       [](Writer& w) {
         // Five bytes of null run can stand for all these elements, so the bytes left say nothing
         // about a sensible count. The limit on values has to stop it.
         w.ArraySingleObject(1, 0x7FFFFFFF);
         w.ObjectNullMultiple(0x7FFFFFFF);
         w.MessageEnd();
       },
       "ArraySingleObject of 2,147,483,647 elements goes over the limit of 1,048,576 member values "
       "and array elements"},
      {"too many member values",
       [](Writer& w) {
         // The limit counts array elements and member values together: 3 + 10 + 10 = 23 fit under
         // 25, and the third object would make 33. The class record takes 58 bytes, so that object
         // starts at 17 + 9 + 58 + 10 + 9 + 10 = 113.
         w.ArraySingleObject(1, 3);
         w.ClassWithMembersAndTypes(
             -2, Typed("Demo.Ten", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
                       std::vector<MemberType>(10, PrimitiveMember(PrimitiveType::kByte))));
         w.Bytes(std::vector<std::byte>(10));
         w.ClassWithId(-3, -2);
         w.Bytes(std::vector<std::byte>(10));
         w.ClassWithId(-4, -2);
         w.Bytes(std::vector<std::byte>(10));
         w.MessageEnd();
       },
       "record 5 at byte 113: ClassWithId of 10 members goes over the limit of 25 member values",
       ReadLimits{.maxValues = 25}},
      {"more nulls than elements",
       [](Writer& w) {
         w.ArraySingleObject(1, 2);
         w.ObjectNullMultiple256(3);
       },
       "ObjectNullMultiple256 of 3 nulls, but only 2 elements of array 1 are left"},
      {"method call", [](Writer& w) { w.UInt8(21); },
       "record 2 at byte 17: MethodCall records (remote method calls) are not supported"},
      {"method return", [](Writer& w) { w.UInt8(22); },
       "MethodReturn records (remote method calls) are not supported"},
      {"unknown record type", [](Writer& w) { w.UInt8(30); },
       "record 2 at byte 17: unknown record type 30"},
      {"second header", [](Writer& w) { w.SerializationHeader(1); },
       "a SerializationHeaderRecord may only be the first record"},
      {"reference between objects", [](Writer& w) { w.MemberReference(1); },
       "MemberReference is not allowed between objects"},
      {"MessageEnd among members",
       [](Writer& w) {
         w.ClassWithMembersAndTypes(
             1, Typed("Demo.Pair", {"a", "b"}, {ObjectMember(), ObjectMember()}));
         // Fills member "a", so that MessageEnd arrives where "b" is due.
         w.ObjectNull();
         w.MessageEnd();
       },
       "MessageEnd is not allowed as member \"b\" of object 1 (declared Object)"},
      {"number where a string belongs",
       [](Writer& w) {
         w.ClassWithMembersAndTypes(1, Typed("Demo.Named", {"name"}, {StringMember()}));
         w.MemberPrimitiveTyped(PrimitiveValue{PrimitiveType::kInt32, 1, 0, {}});
       },
       "MemberPrimitiveTyped is not allowed as member \"name\" of object 1 (declared String)"},
      {"null run outside an array",
       [](Writer& w) {
         // A run is refused as a member value even when its count is 1; a member takes a plain
         // ObjectNull.
         w.ClassWithMembersAndTypes(1, Typed("Demo.Named", {"name"}, {StringMember()}));
         w.ObjectNullMultiple256(1);
       },
       "ObjectNullMultiple256 is not allowed as member \"name\""},
      {"ClassWithId before its class", [](Writer& w) { w.ClassWithId(1, 2); },
       "ClassWithId 1 refers to the class of object 2, but no class record with that id came "
       "before"},
      {"class in an unknown library",
       [](Writer& w) { w.ClassWithMembers(1, Untyped("Demo.X", {}, 4)); },
       "class \"Demo.X\" names library 4, but no BinaryLibrary with that id came before"},
      {"member typed with an unknown library",
       [](Writer& w) {
         w.ClassWithMembersAndTypes(1, Typed("Demo.Y", {"m"}, {ClassMember("Demo.Z", 4)}));
       },
       "member \"m\" names library 4, but no BinaryLibrary with that id came before"},
      {"duplicate member name",
       [](Writer& w) {
         // Members are looked up by name, so two with the same name would leave one out of reach.
         w.ClassWithMembers(1, Untyped("Demo.Twice", {"m", "m"}, std::nullopt));
       },
       "member \"m\" of \"Demo.Twice\" appears twice"},
      {"invalid binary type",
       [](Writer& w) {
         w.UInt8(4);
         w.Int32(1);
         w.String("Demo.Bad");
         w.Int32(1);
         w.String("m");
         w.UInt8(9);
         w.Bytes(std::vector<std::byte>(4));
       },
       "the type of member \"m\" has the invalid binary type code 9"},
      {"invalid primitive type",
       [](Writer& w) { w.ArraySinglePrimitive(1, static_cast<PrimitiveType>(4), 0, {}); },
       "the element type has the invalid primitive type code 4"},
      {"string primitive array",
       [](Writer& w) { w.ArraySinglePrimitive(1, PrimitiveType::kString, 0, {}); },
       "the element type has the invalid primitive type code 18"},
      {"invalid UTF-8",
       [](Writer& w) {
         // C0 80 is an overlong form of U+0000, which UTF-8 forbids although it has the shape of a
         // two-byte character.
         w.UInt8(6);
         w.Int32(1);
         w.UInt8(2);
         w.UInt8(0xC0);
         w.UInt8(0x80);
       },
       "the string value is not valid UTF-8"},
      {"no MessageEnd", [&](Writer& w) { rootString(w); },
       "record 3 at byte 27: stream ends before MessageEnd"},
      {"bytes after MessageEnd",
       [&](Writer& w) {
         // MessageEnd is the single byte 27, so the surplus starts at 28. The message shows the
         // first eight of the ten bytes.
         rootString(w);
         w.MessageEnd();
         w.Bytes(std::vector<std::byte>(10, std::byte{0xAB}));
       },
       "10 bytes follow MessageEnd, from byte 28 (AB AB AB AB AB AB AB AB ...)"},
      {"root that does not exist",
       [](Writer& w) {
         // The header written by the loop names root 1 and this stream defines only 2. The error
         // points at the header, since that is where the wrong id stands.
         w.BinaryObjectString(2, "not the root");
         w.MessageEnd();
       },
       "record 1 at byte 0: the header names the root object 1, but no object has that id"},
      {"too many records",
       [&](Writer& w) {
         // The header and MessageEnd count as records too, so two strings make four. The second
         // string takes 7 bytes, which puts the fourth record at 27 + 7 = 34.
         rootString(w);
         w.BinaryObjectString(2, "b");
         w.MessageEnd();
       },
       "record 4 at byte 34: the stream has more than 3 records", ReadLimits{.maxRecords = 3}},
  };
  for (const DamageCase& c : cases) {
    Writer writer;
    writer.SerializationHeader(1);
    c.build(writer);
    const std::string message = ErrorOf(writer.Data(), c.limits);
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the case name
    // tells which one it was.
    EXPECT_NE(message.find(c.fragment), std::string::npos) << c.name << ": " << message;
  }
}

TEST(NrbfReader, RefusesBadHeaders) {
  EXPECT_NE(ErrorOf({}).find("record 1 at byte 0: the stream is empty"), std::string::npos);
  Writer notHeader;
  notHeader.BinaryObjectString(1, "x");
  EXPECT_NE(
      ErrorOf(notHeader.Data())
          .find("the stream starts with BinaryObjectString, expected a SerializationHeaderRecord"),
      std::string::npos);
  Writer version;
  version.SerializationHeader(1, -1, 2, 0);
  EXPECT_NE(ErrorOf(version.Data()).find("format version 2.0, expected 1.0"), std::string::npos);
  Writer shortHeader;
  shortHeader.SerializationHeader(1);
  // Seven bytes hold the type, the root id and two of the four bytes of HeaderId.
  const auto cut = std::span(shortHeader.Data()).first(7);
  EXPECT_NE(
      ErrorOf(cut).find("SerializationHeaderRecord ends early: HeaderId: 4 bytes needed, 2 left"),
      std::string::npos);
}

TEST(NrbfReader, EveryCutOfAStreamIsRefused) {
  Writer writer;
  writer.SerializationHeader(1);
  writer.ClassWithMembersAndTypes(
      1, Typed("Demo.All", {"n", "s", "o"},
               {PrimitiveMember(PrimitiveType::kInt64), StringMember(), ObjectMember()}));
  writer.Primitive(PrimitiveValue{PrimitiveType::kInt64, 7, 0, {}});
  writer.BinaryObjectString(2, "text");
  writer.ArraySinglePrimitive(3, PrimitiveType::kByte, 3, std::vector<std::byte>(3));
  writer.MessageEnd();
  const std::vector<std::byte> stream = writer.Take();
  // The whole stream has to be accepted first; otherwise the refusals below would prove nothing
  // about the cuts.
  ASSERT_NO_THROW((void)ReadGraph(stream));
  // Stops one short of the full size. Cuts inside a record or raw value and cuts between records
  // must both report an end, and size 0 gives the "empty" message.
  for (std::size_t size = 0; size < stream.size(); ++size) {
    const std::string message = ErrorOf(std::span(stream).first(size));
    EXPECT_TRUE(message.find("ends") != std::string::npos ||
                message.find("empty") != std::string::npos)
        << size << ": " << message;
  }
}

}  // namespace
}  // namespace quillora::records
