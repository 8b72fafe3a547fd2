#pragma once
// Writes MS-NRBF records one by one. The writer knows the encoding of each record kind and
// of its fields; which records follow one another, and with which ids, is the caller's
// choice. Member values that are primitives stand inline after their class record: write
// them with the field functions (Int32, ...) in member order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "records/nrbf_records.h"

namespace quillora::records {

class Writer {
 public:
  // ---- fields ----
  void UInt8(std::uint8_t value);
  void Int32(std::int32_t value);
  void Bytes(std::span<const std::byte> bytes);
  // A LengthPrefixedString: the UTF-8 byte count in 7-bit groups (low group first), then
  // the bytes.
  void String(std::string_view text);
  // The value of a primitive as it stands inline (no record type byte).
  void Primitive(const PrimitiveValue& value);

  // ---- records ----
  void SerializationHeader(std::int32_t rootId, std::int32_t headerId = -1,
                           std::int32_t majorVersion = 1, std::int32_t minorVersion = 0);
  // SystemClassWithMembersAndTypes, or ClassWithMembersAndTypes when metadata.libraryId is
  // set. Requires one member type per member name.
  void ClassWithMembersAndTypes(std::int32_t objectId, const ClassMetadata& metadata);
  // SystemClassWithMembers, or ClassWithMembers when metadata.libraryId is set; member
  // types are not written.
  void ClassWithMembers(std::int32_t objectId, const ClassMetadata& metadata);
  void ClassWithId(std::int32_t objectId, std::int32_t metadataId);
  void BinaryObjectString(std::int32_t objectId, std::string_view text);
  void BinaryArray(std::int32_t objectId, BinaryArrayType shape,
                   std::span<const std::int32_t> lengths, std::span<const std::int32_t> lowerBounds,
                   const MemberType& elementType);
  void MemberPrimitiveTyped(const PrimitiveValue& value);
  void MemberReference(std::int32_t idRef);
  void ObjectNull();
  void ObjectNullMultiple256(std::uint8_t count);
  void ObjectNullMultiple(std::int32_t count);
  void BinaryLibrary(std::int32_t libraryId, std::string_view name);
  // The elements follow as stored: `count` elements of the type, little-endian, in `data`.
  void ArraySinglePrimitive(std::int32_t objectId, PrimitiveType elementType, std::int32_t count,
                            std::span<const std::byte> data);
  // The elements follow as records.
  void ArraySingleObject(std::int32_t objectId, std::int32_t length);
  void ArraySingleString(std::int32_t objectId, std::int32_t length);
  void MessageEnd();

  [[nodiscard]] std::size_t Size() const { return bytes_.size(); }
  [[nodiscard]] const std::vector<std::byte>& Data() const { return bytes_; }
  [[nodiscard]] std::vector<std::byte> Take() { return std::move(bytes_); }

 private:
  void Record(RecordType type);
  void ClassInfo(std::int32_t objectId, const ClassMetadata& metadata);
  void TypeInfo(const MemberType& type);

  std::vector<std::byte> bytes_;
};

}  // namespace quillora::records
