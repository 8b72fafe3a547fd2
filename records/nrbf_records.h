#pragma once
// The record model of an MS-NRBF object-graph stream: the record kinds and type codes as
// they stand in the stream, member type descriptions, and the object graph that the
// reader builds (objects by id, with every reference checked).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/format_count.h"

namespace quillora::records {

// The first byte of every record.
enum class RecordType : std::uint8_t {
  kSerializedStreamHeader = 0,
  kClassWithId = 1,
  kSystemClassWithMembers = 2,
  kClassWithMembers = 3,
  kSystemClassWithMembersAndTypes = 4,
  kClassWithMembersAndTypes = 5,
  kBinaryObjectString = 6,
  kBinaryArray = 7,
  kMemberPrimitiveTyped = 8,
  kMemberReference = 9,
  kObjectNull = 10,
  kMessageEnd = 11,
  kBinaryLibrary = 12,
  kObjectNullMultiple256 = 13,
  kObjectNullMultiple = 14,
  kArraySinglePrimitive = 15,
  kArraySingleObject = 16,
  kArraySingleString = 17,
  kMethodCall = 21,
  kMethodReturn = 22,
};

// How a member or an array element is typed.
enum class BinaryType : std::uint8_t {
  kPrimitive = 0,
  kString = 1,
  kObject = 2,
  kSystemClass = 3,
  kClass = 4,
  kObjectArray = 5,
  kStringArray = 6,
  kPrimitiveArray = 7,
};

enum class PrimitiveType : std::uint8_t {
  kBoolean = 1,
  kByte = 2,
  kChar = 3,
  kDecimal = 5,
  kDouble = 6,
  kInt16 = 7,
  kInt32 = 8,
  kInt64 = 9,
  kSByte = 10,
  kSingle = 11,
  kTimeSpan = 12,
  kDateTime = 13,
  kUInt16 = 14,
  kUInt32 = 15,
  kUInt64 = 16,
  kNull = 17,
  kString = 18,
};

enum class BinaryArrayType : std::uint8_t {
  kSingle = 0,
  kJagged = 1,
  kRectangular = 2,
  kSingleOffset = 3,
  kJaggedOffset = 4,
  kRectangularOffset = 5,
};

// Names as the format defines them ("ClassWithId"); unknown codes give "code 42".
[[nodiscard]] std::string RecordTypeName(RecordType type);
[[nodiscard]] std::string BinaryTypeName(BinaryType type);
[[nodiscard]] std::string PrimitiveTypeName(PrimitiveType type);

// Bytes one element of the primitive type takes in the stream; 0 for the ones of
// variable size (Char is UTF-8, Decimal is a length-prefixed string) and for Null/String.
[[nodiscard]] std::size_t PrimitiveSize(PrimitiveType type);

// FormatCount and FormatGrouped come from base/format_count.h, for every layer's messages.
using quillora::FormatCount;
using quillora::FormatGrouped;

// The type of one member or of the elements of a BinaryArray: its BinaryType and the
// additional information that goes with it.
struct MemberType {
  BinaryType binaryType = BinaryType::kObject;
  PrimitiveType primitiveType = PrimitiveType::kNull;  // kPrimitive, kPrimitiveArray
  std::string className;                               // kSystemClass, kClass
  std::int32_t libraryId = 0;                          // kClass

  friend bool operator==(const MemberType&, const MemberType&) = default;
};

[[nodiscard]] MemberType PrimitiveMember(PrimitiveType type);
[[nodiscard]] MemberType StringMember();
[[nodiscard]] MemberType ObjectMember();
[[nodiscard]] MemberType SystemClassMember(std::string className);
[[nodiscard]] MemberType ClassMember(std::string className, std::int32_t libraryId);
[[nodiscard]] MemberType PrimitiveArrayMember(PrimitiveType type);

// What a class record states about its class; shared by every ClassWithId that refers to
// it. Records without member types (SystemClassWithMembers, ClassWithMembers) leave
// memberTypes empty and hasMemberTypes false.
struct ClassMetadata {
  std::string typeName;
  std::optional<std::int32_t> libraryId;  // absent for system classes
  std::string libraryName;                // the library's name as read; empty for system classes
  std::vector<std::string> memberNames;
  bool hasMemberTypes = false;
  std::vector<MemberType> memberTypes;  // one per member when hasMemberTypes

  friend bool operator==(const ClassMetadata&, const ClassMetadata&) = default;
};

// A primitive value. Integers of every width are held in `integer` (unsigned ones and
// DateTime as their bit pattern), Boolean as 0/1, Single and Double in `real`, Char
// (UTF-8) and Decimal (its text) in `text`.
struct PrimitiveValue {
  PrimitiveType type = PrimitiveType::kInt32;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;

  friend bool operator==(const PrimitiveValue&, const PrimitiveValue&) = default;
};

struct NullValue {
  friend bool operator==(const NullValue&, const NullValue&) = default;
};

// A member value or array element that is an object: a string, class instance or array
// of the graph, by id. Objects written inline and MemberReference records both become
// ObjectRef.
struct ObjectRef {
  std::int32_t id = 0;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

using Value = std::variant<NullValue, PrimitiveValue, ObjectRef>;

// Where an object's record stands in the stream: its 1-based index among all records
// and its first byte.
struct RecordPlace {
  std::size_t index = 0;
  std::size_t offset = 0;
};

struct ClassObject {
  std::shared_ptr<const ClassMetadata> metadata;
  std::vector<Value> values;  // one per member, in member order

  [[nodiscard]] const std::string& TypeName() const { return metadata->typeName; }
  [[nodiscard]] const std::string& LibraryName() const { return metadata->libraryName; }
  // The value of the member with this name, or null when there is none.
  [[nodiscard]] const Value* Member(std::string_view name) const;
};

struct StringObject {
  std::string value;
};

// BinaryArray, ArraySingleObject and ArraySingleString: elements that are values.
struct ArrayObject {
  RecordType record = RecordType::kBinaryArray;
  BinaryArrayType shape = BinaryArrayType::kSingle;
  std::vector<std::int32_t> lengths;
  std::vector<std::int32_t> lowerBounds;  // only for the offset shapes
  MemberType elementType;       // kObject for ArraySingleObject, kString for ArraySingleString
  std::vector<Value> elements;  // row-major over lengths
};

// ArraySinglePrimitive and BinaryArray of a primitive element type.
struct PrimitiveArrayObject {
  RecordType record = RecordType::kArraySinglePrimitive;
  BinaryArrayType shape = BinaryArrayType::kSingle;
  std::vector<std::int32_t> lengths;
  std::vector<std::int32_t> lowerBounds;
  PrimitiveType elementType = PrimitiveType::kByte;
  std::size_t count = 0;
  std::vector<std::byte> data;     // fixed-size elements as stored (little-endian)
  std::vector<std::string> texts;  // Char and Decimal elements
};

using ObjectBody = std::variant<ClassObject, StringObject, ArrayObject, PrimitiveArrayObject>;

struct Object {
  std::int32_t id = 0;
  RecordPlace place;
  RecordType record = RecordType::kClassWithId;
  ObjectBody body;
};

// One record of the stream as read, for listings and tests. Values that stand inline in a
// class or array record without a record of their own (primitive members) are no records.
struct RecordInfo {
  std::size_t index = 0;   // 1-based, in stream order
  std::size_t offset = 0;  // first byte
  std::size_t size = 0;    // bytes, the record's own (not those of records nested in it)
  RecordType type = RecordType::kMessageEnd;
  std::optional<std::int32_t> objectId;  // objects and libraries
  std::string
      name;  // the class or element class name, or the library name, that the record itself carries
  std::optional<std::int32_t> reference;  // MemberReference target, ClassWithId metadata id
};

struct Graph {
  std::int32_t rootId = 0;
  std::int32_t headerId = 0;
  std::vector<RecordInfo> records;
  std::map<std::int32_t, Object> objects;
  std::map<std::int32_t, std::string> libraries;

  // The object with this id; throws RecordError when there is none.
  [[nodiscard]] const Object& Get(std::int32_t id) const;
};

}  // namespace quillora::records
