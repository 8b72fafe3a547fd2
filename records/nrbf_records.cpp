/*
 * Turns the record model's codes into text and sizes, builds member type descriptions, and looks
 * things up in a finished or growing graph. The name functions accept codes outside their enums,
 * so a message about bad input can still say what was read. The two lookups differ on a miss: a
 * class object's member search returns null, while the graph's search by id throws RecordError.
 * Both hand out access to data the graph owns, not copies.
 */
#include "records/nrbf_records.h"

#include <utility>

#include "records/record_error.h"

namespace quillora::records {

// The enum has a fixed underlying type, so a byte with no enumerator, such as 19, is still a legal
// value here. With no default case, it leaves the switch and reaches the numeric fallback.
std::string RecordTypeName(RecordType type) {
  switch (type) {
    case RecordType::kSerializedStreamHeader:
      return "SerializationHeaderRecord";
    case RecordType::kClassWithId:
      return "ClassWithId";
    case RecordType::kSystemClassWithMembers:
      return "SystemClassWithMembers";
    case RecordType::kClassWithMembers:
      return "ClassWithMembers";
    case RecordType::kSystemClassWithMembersAndTypes:
      return "SystemClassWithMembersAndTypes";
    case RecordType::kClassWithMembersAndTypes:
      return "ClassWithMembersAndTypes";
    case RecordType::kBinaryObjectString:
      return "BinaryObjectString";
    case RecordType::kBinaryArray:
      return "BinaryArray";
    case RecordType::kMemberPrimitiveTyped:
      return "MemberPrimitiveTyped";
    case RecordType::kMemberReference:
      return "MemberReference";
    case RecordType::kObjectNull:
      return "ObjectNull";
    case RecordType::kMessageEnd:
      return "MessageEnd";
    case RecordType::kBinaryLibrary:
      return "BinaryLibrary";
    case RecordType::kObjectNullMultiple256:
      return "ObjectNullMultiple256";
    case RecordType::kObjectNullMultiple:
      return "ObjectNullMultiple";
    case RecordType::kArraySinglePrimitive:
      return "ArraySinglePrimitive";
    case RecordType::kArraySingleObject:
      return "ArraySingleObject";
    case RecordType::kArraySingleString:
      return "ArraySingleString";
    case RecordType::kMethodCall:
      return "MethodCall";
    case RecordType::kMethodReturn:
      return "MethodReturn";
  }
  // std::to_string doesn't take a scoped enum, hence the cast; 19 gives "code 19".
  return "code " + std::to_string(static_cast<unsigned>(type));
}

std::string BinaryTypeName(BinaryType type) {
  switch (type) {
    case BinaryType::kPrimitive:
      return "Primitive";
    case BinaryType::kString:
      return "String";
    case BinaryType::kObject:
      return "Object";
    case BinaryType::kSystemClass:
      return "SystemClass";
    case BinaryType::kClass:
      return "Class";
    case BinaryType::kObjectArray:
      return "ObjectArray";
    case BinaryType::kStringArray:
      return "StringArray";
    case BinaryType::kPrimitiveArray:
      return "PrimitiveArray";
  }
  return "code " + std::to_string(static_cast<unsigned>(type));
}

std::string PrimitiveTypeName(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::kBoolean:
      return "Boolean";
    case PrimitiveType::kByte:
      return "Byte";
    case PrimitiveType::kChar:
      return "Char";
    case PrimitiveType::kDecimal:
      return "Decimal";
    case PrimitiveType::kDouble:
      return "Double";
    case PrimitiveType::kInt16:
      return "Int16";
    case PrimitiveType::kInt32:
      return "Int32";
    case PrimitiveType::kInt64:
      return "Int64";
    case PrimitiveType::kSByte:
      return "SByte";
    case PrimitiveType::kSingle:
      return "Single";
    case PrimitiveType::kTimeSpan:
      return "TimeSpan";
    case PrimitiveType::kDateTime:
      return "DateTime";
    case PrimitiveType::kUInt16:
      return "UInt16";
    case PrimitiveType::kUInt32:
      return "UInt32";
    case PrimitiveType::kUInt64:
      return "UInt64";
    case PrimitiveType::kNull:
      return "Null";
    case PrimitiveType::kString:
      return "String";
  }
  return "code " + std::to_string(static_cast<unsigned>(type));
}

// A caller must test for 0 before multiplying or dividing by the result: ten Int32 elements take
// 10 * 4 = 40 bytes, but ten Char elements would seem to take none.
std::size_t PrimitiveSize(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::kBoolean:
    case PrimitiveType::kByte:
    case PrimitiveType::kSByte:
      return 1;
    case PrimitiveType::kInt16:
    case PrimitiveType::kUInt16:
      return 2;
    case PrimitiveType::kInt32:
    case PrimitiveType::kUInt32:
    case PrimitiveType::kSingle:
      return 4;
    case PrimitiveType::kInt64:
    case PrimitiveType::kUInt64:
    case PrimitiveType::kDouble:
    case PrimitiveType::kTimeSpan:
    case PrimitiveType::kDateTime:
      return 8;
    case PrimitiveType::kChar:
    case PrimitiveType::kDecimal:
    case PrimitiveType::kNull:
    case PrimitiveType::kString:
      return 0;
  }
  // Undefined codes also give 0, so 0 alone doesn't show that the type is a known one.
  return 0;
}

// These builders set the fields that don't apply to fixed values, because MemberType's equality
// compares all four fields.
MemberType PrimitiveMember(PrimitiveType type) {
  return MemberType{BinaryType::kPrimitive, type, {}, 0};
}
MemberType StringMember() { return MemberType{BinaryType::kString, PrimitiveType::kNull, {}, 0}; }
MemberType ObjectMember() { return MemberType{BinaryType::kObject, PrimitiveType::kNull, {}, 0}; }
MemberType SystemClassMember(std::string className) {
  return MemberType{BinaryType::kSystemClass, PrimitiveType::kNull, std::move(className), 0};
}
MemberType ClassMember(std::string className, std::int32_t libraryId) {
  return MemberType{BinaryType::kClass, PrimitiveType::kNull, std::move(className), libraryId};
}
MemberType PrimitiveArrayMember(PrimitiveType type) {
  return MemberType{BinaryType::kPrimitiveArray, type, {}, 0};
}

// Compares names in member order, so the first of any duplicates wins. A member that is null in
// the stream gives a pointer to a Value holding NullValue, not a null pointer. The pointer is good
// only while values is neither resized nor destroyed.
const Value* ClassObject::Member(std::string_view name) const {
  const auto& names = metadata->memberNames;
  // Checking both sizes keeps the index in range when there are fewer values than names; a name
  // past the last value counts as not found.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (names[i] == name) return &values[i];
  }
  return nullptr;
}

// The reference points into a std::map node, so adding other objects leaves it valid; erasing this
// one doesn't.
const Object& Graph::Get(std::int32_t id) const {
  const auto found = objects.find(id);
  if (found == objects.end()) {
    throw RecordError("no object has the id " + FormatCount(id));
  }
  return found->second;
}

}  // namespace quillora::records
