/*
 * Turns records into bytes by appending to one growing buffer, bytes_, and never goes back to
 * change what is there. A record method emits its type byte through Record and then its fields
 * through UInt8, Int32, String and Primitive, so the order of the statements is the layout on the
 * wire. Class records share ClassInfo for names, and TypeInfo serves both members and array
 * elements. A RecordError thrown by a field function leaves the bytes already appended in place.
 */
#include "records/nrbf_writer.h"

#include <bit>
#include <limits>

#include "records/record_error.h"

namespace quillora::records {

void Writer::UInt8(std::uint8_t value) { bytes_.push_back(std::byte{value}); }

void Writer::Int32(std::int32_t value) {
  // Unsigned keeps the two's-complement pattern, sent low byte first: -2 becomes FE FF FF FF.
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) UInt8(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void Writer::Bytes(std::span<const std::byte> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void Writer::String(std::string_view text) {
  // Checked before the prefix is written; a length within 31 bits needs at most five groups.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw RecordError("a string of " + FormatCount(text.size()) +
                      " bytes is longer than a record can hold");
  }
  auto length = static_cast<std::uint32_t>(text.size());
  // The test comes last so that an empty string still writes its one 0 byte. The high bit says
  // another group follows: 300 leaves 0x2C with 2 remaining, giving AC 02.
  do {
    auto group = static_cast<std::uint8_t>(length & 0x7F);
    length >>= 7;
    if (length != 0) group |= 0x80;
    UInt8(group);
  } while (length != 0);
  Bytes(std::as_bytes(std::span(text.data(), text.size())));
}

void Writer::Primitive(const PrimitiveValue& value) {
  const auto little = [this](std::uint64_t bits, int size) {
    for (int i = 0; i < size; ++i) UInt8(static_cast<std::uint8_t>(bits >> (8 * i)));
  };
  // Only the low bytes of this are written, with no range check, so the caller must keep the
  // integer within its type.
  const auto bits = static_cast<std::uint64_t>(value.integer);
  switch (value.type) {
    case PrimitiveType::kBoolean:
    case PrimitiveType::kByte:
    case PrimitiveType::kSByte:
      little(bits, 1);
      break;
    case PrimitiveType::kInt16:
    case PrimitiveType::kUInt16:
      little(bits, 2);
      break;
    case PrimitiveType::kInt32:
    case PrimitiveType::kUInt32:
      little(bits, 4);
      break;
    case PrimitiveType::kInt64:
    case PrimitiveType::kUInt64:
    case PrimitiveType::kTimeSpan:
    case PrimitiveType::kDateTime:
      little(bits, 8);
      break;
    case PrimitiveType::kSingle:
      // Narrowed to float before its bits are taken: 1.0 goes out as 00 00 80 3F.
      little(std::bit_cast<std::uint32_t>(static_cast<float>(value.real)), 4);
      break;
    case PrimitiveType::kDouble:
      little(std::bit_cast<std::uint64_t>(value.real), 8);
      break;
    case PrimitiveType::kChar:
      // No length prefix, unlike kDecimal below, so the text must be exactly one character or the
      // reader loses its place.
      Bytes(std::as_bytes(std::span(value.text.data(), value.text.size())));
      break;
    case PrimitiveType::kDecimal:
      String(value.text);
      break;
    // These two have no inline form. With no default, a type lacking a case here would write
    // nothing.
    case PrimitiveType::kNull:
    case PrimitiveType::kString:
      throw RecordError("a " + PrimitiveTypeName(value.type) + " is not a primitive value");
  }
}

void Writer::Record(RecordType type) { UInt8(static_cast<std::uint8_t>(type)); }

void Writer::SerializationHeader(std::int32_t rootId, std::int32_t headerId,
                                 std::int32_t majorVersion, std::int32_t minorVersion) {
  Record(RecordType::kSerializedStreamHeader);
  Int32(rootId);
  Int32(headerId);
  Int32(majorVersion);
  Int32(minorVersion);
}

void Writer::ClassInfo(std::int32_t objectId, const ClassMetadata& metadata) {
  Int32(objectId);
  String(metadata.typeName);
  Int32(static_cast<std::int32_t>(metadata.memberNames.size()));
  for (const std::string& name : metadata.memberNames) String(name);
}

void Writer::TypeInfo(const MemberType& type) {
  switch (type.binaryType) {
    case BinaryType::kPrimitive:
    case BinaryType::kPrimitiveArray:
      UInt8(static_cast<std::uint8_t>(type.primitiveType));
      break;
    case BinaryType::kSystemClass:
      String(type.className);
      break;
    case BinaryType::kClass:
      String(type.className);
      Int32(type.libraryId);
      break;
    // The remaining kinds are fully told by their kind byte, so no bytes may be added.
    default:
      break;
  }
}

void Writer::ClassWithMembersAndTypes(std::int32_t objectId, const ClassMetadata& metadata) {
  // Only the name count is written, and a reader takes that many types. Checking before Record
  // keeps a mismatch from leaving a partial record.
  if (metadata.memberTypes.size() != metadata.memberNames.size()) {
    throw RecordError("class \"" + metadata.typeName + "\" has " +
                      FormatCount(metadata.memberNames.size()) + " member names but " +
                      FormatCount(metadata.memberTypes.size()) + " member types");
  }
  Record(metadata.libraryId ? RecordType::kClassWithMembersAndTypes
                            : RecordType::kSystemClassWithMembersAndTypes);
  ClassInfo(objectId, metadata);
  // Two passes, since all kind bytes precede all details: a kPrimitive and a kClass member give
  // two kind bytes, then the primitive's type byte, then the class name and library id.
  for (const MemberType& type : metadata.memberTypes)
    UInt8(static_cast<std::uint8_t>(type.binaryType));
  for (const MemberType& type : metadata.memberTypes) TypeInfo(type);
  // Must follow the same condition as the record type above, which tells the reader whether this
  // id is present.
  if (metadata.libraryId) Int32(*metadata.libraryId);
}

void Writer::ClassWithMembers(std::int32_t objectId, const ClassMetadata& metadata) {
  Record(metadata.libraryId ? RecordType::kClassWithMembers : RecordType::kSystemClassWithMembers);
  ClassInfo(objectId, metadata);
  if (metadata.libraryId) Int32(*metadata.libraryId);
}

// Reuses the names and types of the earlier class record whose object id is metadataId, so the
// member values must follow that layout.
void Writer::ClassWithId(std::int32_t objectId, std::int32_t metadataId) {
  Record(RecordType::kClassWithId);
  Int32(objectId);
  Int32(metadataId);
}

void Writer::BinaryObjectString(std::int32_t objectId, std::string_view text) {
  Record(RecordType::kBinaryObjectString);
  Int32(objectId);
  String(text);
}

void Writer::BinaryArray(std::int32_t objectId, BinaryArrayType shape,
                         std::span<const std::int32_t> lengths,
                         std::span<const std::int32_t> lowerBounds, const MemberType& elementType) {
  Record(RecordType::kBinaryArray);
  Int32(objectId);
  UInt8(static_cast<std::uint8_t>(shape));
  // The rank comes from lengths: a 2 by 3 array writes 2, then 2 and 3. Lower bounds carry no
  // count of their own, so the caller must pass one per dimension for shapes with offsets and none
  // otherwise.
  Int32(static_cast<std::int32_t>(lengths.size()));
  for (const std::int32_t length : lengths) Int32(length);
  for (const std::int32_t bound : lowerBounds) Int32(bound);
  UInt8(static_cast<std::uint8_t>(elementType.binaryType));
  TypeInfo(elementType);
}

void Writer::MemberPrimitiveTyped(const PrimitiveValue& value) {
  Record(RecordType::kMemberPrimitiveTyped);
  UInt8(static_cast<std::uint8_t>(value.type));
  Primitive(value);
}

void Writer::MemberReference(std::int32_t idRef) {
  Record(RecordType::kMemberReference);
  Int32(idRef);
}

void Writer::ObjectNull() { Record(RecordType::kObjectNull); }

// One byte holds the count, so a run of more than 255 nulls needs ObjectNullMultiple.
void Writer::ObjectNullMultiple256(std::uint8_t count) {
  Record(RecordType::kObjectNullMultiple256);
  UInt8(count);
}

void Writer::ObjectNullMultiple(std::int32_t count) {
  Record(RecordType::kObjectNullMultiple);
  Int32(count);
}

void Writer::BinaryLibrary(std::int32_t libraryId, std::string_view name) {
  Record(RecordType::kBinaryLibrary);
  Int32(libraryId);
  String(name);
}

// The byte length of data is not written; the reader derives it from count and type, so three
// kInt32 elements need exactly 12 bytes.
void Writer::ArraySinglePrimitive(std::int32_t objectId, PrimitiveType elementType,
                                  std::int32_t count, std::span<const std::byte> data) {
  Record(RecordType::kArraySinglePrimitive);
  Int32(objectId);
  Int32(count);
  UInt8(static_cast<std::uint8_t>(elementType));
  Bytes(data);
}

// Writes only the head. A null run counts as that many elements, so length 5 can be met by one
// object and ObjectNullMultiple256(4).
void Writer::ArraySingleObject(std::int32_t objectId, std::int32_t length) {
  Record(RecordType::kArraySingleObject);
  Int32(objectId);
  Int32(length);
}

void Writer::ArraySingleString(std::int32_t objectId, std::int32_t length) {
  Record(RecordType::kArraySingleString);
  Int32(objectId);
  Int32(length);
}

void Writer::MessageEnd() { Record(RecordType::kMessageEnd); }

}  // namespace quillora::records
