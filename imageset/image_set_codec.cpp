/*
 * Converts between the in-memory image set and its stored stream of binary records. Encoding
 * writes everything but the image bytes into a head, with object ids worked out from the bitmap
 * count, then appends one byte array per bitmap and an end record. Decoding reads the records into
 * a graph; a binder checks the stored types, follows the references from the root, counts a
 * dictionary's bitmaps against the limits and the budget, and only then has their pixels decoded
 * by a BitmapSource. A failed check throws, and the binder's own messages give the record and its
 * byte offset.
 */
#include "imageset/image_set_codec.h"

#include <array>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "png/deflate_blocks.h"
#include "imageset/image_set_error.h"
#include "imageset/stored_graph.h"
#include "records/nrbf_dictionary.h"
#include "records/nrbf_reader.h"
#include "records/nrbf_writer.h"

namespace quillora::imageset {
namespace {

using records::BinaryType;
using records::ClassMetadata;
using records::MemberType;
using records::PrimitiveType;

using namespace stored_graph;  // NOLINT(google-build-using-namespace)

std::string ArrayOf(std::string_view type) { return std::string(type) + "[]"; }

// ---- metadata of the stored classes ------------------------------------------------------

constexpr std::int32_t kDrawingLibraryId = 16;

// Names and types are parallel lists, and whoever writes the class record must write the values in
// this same order: Version, Comparer, HashSize and, if hasPairs, KeyValuePairs. Without pairs the
// last member is left out of the metadata altogether rather than written as null, which is why the
// binder treats it as optional.
ClassMetadata DictionaryMetadata(std::string_view type, std::string_view pairArrayType,
                                 bool hasPairs) {
  ClassMetadata metadata;
  metadata.typeName = type;
  metadata.hasMemberTypes = true;
  metadata.memberNames = {std::string(kVersionMember), std::string(kComparerMember),
                          std::string(kHashSizeMember)};
  metadata.memberTypes = {records::PrimitiveMember(PrimitiveType::kInt32),
                          records::SystemClassMember(std::string(kComparerType)),
                          records::PrimitiveMember(PrimitiveType::kInt32)};
  if (hasPairs) {
    metadata.memberNames.emplace_back(kPairsMember);
    metadata.memberTypes.push_back(records::SystemClassMember(ArrayOf(pairArrayType)));
  }
  return metadata;
}

// The class has no members, yet the flag is set: CheckClass refuses a class stored without member
// types before it looks at any member.
ClassMetadata ComparerMetadata() {
  ClassMetadata metadata;
  metadata.typeName = kComparerType;
  metadata.hasMemberTypes = true;
  return metadata;
}

// The value type is the one difference between the two kinds of pair: any object in the image set,
// since it holds both texts and a dictionary, and the bitmap class in the bitmap dictionary.
ClassMetadata PairMetadata(std::string_view type, MemberType valueType) {
  ClassMetadata metadata;
  metadata.typeName = type;
  metadata.hasMemberTypes = true;
  metadata.memberNames = {std::string(kKeyMember), std::string(kValueMember)};
  metadata.memberTypes = {records::StringMember(), std::move(valueType)};
  return metadata;
}

// The library id must be that of a library record already written to the stream, because the class
// is identified by its library as well as its name.
ClassMetadata BitmapMetadata(std::int32_t libraryId) {
  ClassMetadata metadata;
  metadata.typeName = kBitmapType;
  metadata.libraryId = libraryId;
  metadata.hasMemberTypes = true;
  metadata.memberNames = {std::string(kDataMember)};
  metadata.memberTypes = {records::PrimitiveArrayMember(PrimitiveType::kByte)};
  return metadata;
}

// Lengths and ids are signed 32-bit numbers in the stored form. 2,147,483,647 passes and one more
// throws, so that a size never wraps to a negative number. The constructor below calls this for
// the check alone and drops the result.
std::int32_t ToInt32(std::size_t value, std::string_view what) {
  if (value > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw ImageSetError(std::string(what) + " of " + records::FormatCount(value) +
                        " is too large for the stored form");
  }
  return static_cast<std::int32_t>(value);
}

// Both the key and the kind of value must fit. The result refers to the text inside imageSet, so
// it is good only as long as the set is. index counts from 0, while the message counts entries
// from 1.
const std::string& ExpectString(const ImageSet& imageSet, std::size_t index, std::string_view key) {
  const auto& [entryKey, value] = imageSet.At(index);
  const auto* text = std::get_if<std::string>(&value);
  if (entryKey != key || text == nullptr) {
    throw ImageSetError("entry " + std::to_string(index + 1) +
                        " of the image set must be the text \"" + std::string(key) +
                        "\", found \"" + entryKey + "\"" +
                        (text == nullptr ? " holding a bitmap dictionary" : ""));
  }
  return *text;
}

}  // namespace

// The ids follow the order in which the runtime's serializer meets the objects: the image
// set 1, its comparer 2 and pair array 3, each pair with its key and value string (the
// pairs are values and carry negative ids), the bitmap dictionary 12 and its pair array 14,
// then the drawing library, taken in the middle of the first bitmap pair, then each bitmap
// pair with its key and bitmap, and finally the byte arrays. 13 is never used.
std::vector<std::byte> EncodeImageSet(const ImageSet& imageSet) {
  // The head gives these three entries fixed places and fixed ids, so a set with another count,
  // order or kind of entry cannot be written. Decoding is wider: it takes other keys and orders,
  // so a set that was decoded is not sure to encode.
  if (imageSet.Size() != 3) {
    throw ImageSetError(
        "the image set must have the entries \"version\", \"config\" and \"bitmaps\", found " +
        std::to_string(imageSet.Size()) + " entries");
  }
  const std::string& version = ExpectString(imageSet, 0, kVersionKey);
  const std::string& config = ExpectString(imageSet, 1, kConfigKey);
  const auto& [bitmapsKey, bitmapsValue] = imageSet.At(2);
  const auto* bitmaps = std::get_if<BitmapDictionary>(&bitmapsValue);
  if (bitmapsKey != kBitmapsKey || bitmaps == nullptr) {
    throw ImageSetError(
        "entry 3 of the image set must be the bitmap dictionary \"bitmaps\", found \"" +
        bitmapsKey + "\"");
  }
  std::vector<std::string> keys;
  keys.reserve(bitmaps->Size());
  for (std::size_t index = 0; index < bitmaps->Size(); ++index)
    keys.push_back(bitmaps->At(index).first);
  // The writer is driven in a fixed order: the head, then one AppendBitmap per key in the order of
  // keys, then AppendEnd. The head already ties each key to the id of its byte array, so bitmaps
  // appended in another order would end up under the wrong keys.
  ImageSetStreamWriter writer(version, config, keys);
  std::vector<std::byte> stream = writer.Head();
  for (std::size_t index = 0; index < bitmaps->Size(); ++index) {
    const auto& [key, bitmap] = bitmaps->At(index);
    writer.AppendBitmap(stream, key, bitmap.png);
  }
  writer.AppendEnd(stream);
  return stream;
}

// Builds the whole head at once. Since the ids follow from the count alone, a reference can be
// written before the object it points to, and the PNG files are not needed yet: each bitmap object
// just names the id of a byte array that AppendBitmap supplies later. The id check comes first, so
// the casts to 32 bits further down cannot lose anything.
ImageSetStreamWriter::ImageSetStreamWriter(std::string_view version, std::string_view config,
                                           std::span<const std::string> bitmapKeys)
    : count_(bitmapKeys.size()) {
  // The largest id is that of the last byte array, 15 + 4 * count.
  ToInt32(15 + 4 * count_, "the number of ids for " + records::FormatCount(count_) + " bitmaps");

  records::Writer writer;
  writer.SerializationHeader(1);

  writer.ClassWithMembersAndTypes(1,
                                  DictionaryMetadata(kObjectDictionaryType, kObjectPairType, true));
  // The four values follow the member order set by DictionaryMetadata. The comparer and the pair
  // array are forward references to ids 2 and 3, whose records come next.
  writer.Int32(3);  // Version: three Adds
  writer.MemberReference(2);
  writer.Int32(records::DictionaryHashSize(3));
  writer.MemberReference(3);

  writer.ClassWithMembersAndTypes(2, ComparerMetadata());

  const std::array<std::int32_t, 1> rootLength = {3};
  writer.BinaryArray(3, records::BinaryArrayType::kSingle, rootLength, {},
                     records::SystemClassMember(std::string(kObjectPairType)));
  // This record carries the pair's metadata. The pairs -7 and -10 refer back to it by the id -4
  // and so consist of their two values alone. Keys and texts are written in place, while the third
  // value is a reference, as dictionary 12 is written after the array.
  writer.ClassWithMembersAndTypes(-4, PairMetadata(kObjectPairType, records::ObjectMember()));
  writer.BinaryObjectString(5, kVersionKey);
  writer.BinaryObjectString(6, version);
  writer.ClassWithId(-7, -4);
  writer.BinaryObjectString(8, kConfigKey);
  writer.BinaryObjectString(9, config);
  writer.ClassWithId(-10, -4);
  writer.BinaryObjectString(11, kBitmapsKey);
  writer.MemberReference(12);

  const std::int32_t bitmapCount = static_cast<std::int32_t>(count_);
  // An empty dictionary ends after its three remaining values: no pair array follows, and no
  // library record either, since no class in the stream would refer to it.
  writer.ClassWithMembersAndTypes(
      12, DictionaryMetadata(kBitmapDictionaryType, kBitmapPairType, count_ > 0));
  writer.Int32(bitmapCount);  // Version: one Add per bitmap
  writer.MemberReference(2);  // the comparer is shared
  writer.Int32(records::DictionaryHashSize(count_));
  if (count_ > 0) {
    writer.MemberReference(14);
    const std::array<std::int32_t, 1> length = {bitmapCount};
    writer.BinaryArray(14, records::BinaryArrayType::kSingle, length, {},
                       records::SystemClassMember(std::string(kBitmapPairType)));
    writer.BinaryLibrary(kDrawingLibraryId, kDrawingLibrary);

    // Pair k (from 1): -15, 17, 18 for the first, then -(13 + 3k), 14 + 3k, 15 + 3k.
    const auto pairId = [](std::int32_t k) { return k == 1 ? -15 : -(13 + 3 * k); };
    // The pair formula would give -16 for the first pair, but 16 is the library's number, so that
    // pair takes -15 instead. The second pair is regular again: pair -19, key 20, bitmap 21.
    const auto bitmapId = [](std::int32_t k) { return 15 + 3 * k; };
    for (std::int32_t k = 1; k <= bitmapCount; ++k) {
      // The first pair brings the metadata and the later ones refer to it by its id. Its value
      // type names the drawing library, whose record therefore has to stand before it.
      if (k == 1) {
        writer.ClassWithMembersAndTypes(
            pairId(k), PairMetadata(kBitmapPairType, records::ClassMember(std::string(kBitmapType),
                                                                          kDrawingLibraryId)));
      } else {
        writer.ClassWithId(pairId(k), pairId(1));
      }
      // The key's id is one below the bitmap's. k counts from 1 as the ids do, so bitmapKeys is
      // read at k - 1.
      writer.BinaryObjectString(bitmapId(k) - 1, bitmapKeys[static_cast<std::size_t>(k - 1)]);
      writer.MemberReference(bitmapId(k));
    }
    // A second loop, because the pairs hold only references: the bitmap objects come after the
    // last pair, and the first of them again carries the metadata for the rest. Each has a single
    // value, the reference to its byte array.
    for (std::int32_t k = 1; k <= bitmapCount; ++k) {
      if (k == 1) {
        writer.ClassWithMembersAndTypes(bitmapId(k), BitmapMetadata(kDrawingLibraryId));
      } else {
        writer.ClassWithId(bitmapId(k), bitmapId(1));
      }
      writer.MemberReference(ArrayId(k));
    }
  }
  head_ = writer.Take();
}

// Byte arrays are numbered on from the last bitmap object. With two bitmaps that object is 21, so
// the arrays are 22 and 23, and 23 is also 15 + 4 * 2, the largest id the constructor checks. k
// counts from 1.
std::int32_t ImageSetStreamWriter::ArrayId(std::int32_t k) const {
  return 15 + 3 * static_cast<std::int32_t>(count_) + k;
}

// Adds the next byte array in turn. The key serves the messages alone and is not compared with the
// keys given to the constructor, so the caller must keep to their order. Both checks come before
// the count is raised: a bitmap refused by them leaves out and the writer as they were.
void ImageSetStreamWriter::AppendBitmap(std::vector<std::byte>& out, std::string_view key,
                                        std::span<const std::byte> png) {
  if (written_ == count_) {
    throw ImageSetError("bitmap \"" + std::string(key) + "\" is one more than the " +
                        records::FormatCount(count_) + " the stream was begun with");
  }
  const std::int32_t size = ToInt32(png.size(), "the PNG file of \"" + std::string(key) + "\"");
  // Raised before it is used, because array numbers count from 1: the first bitmap gets
  // ArrayId(1).
  ++written_;
  records::Writer writer;
  writer.ArraySinglePrimitive(ArrayId(static_cast<std::int32_t>(written_)), PrimitiveType::kByte,
                              size, png);
  const std::vector<std::byte>& record = writer.Data();
  out.insert(out.end(), record.begin(), record.end());
}

// Gives the length of the finished stream without building it; pngBytes is the sum of the PNG file
// sizes. An empty array record measures the fixed cost per bitmap, which is the same for each, as
// ids and lengths have a fixed width. For 3 bitmaps of 1,000 bytes in all, the result is the head,
// 3 empty records, 1,000 and the end record.
std::uint64_t ImageSetStreamWriter::StreamSize(std::uint64_t pngBytes) const {
  records::Writer emptyArray;
  emptyArray.ArraySinglePrimitive(ArrayId(1), PrimitiveType::kByte, 0, {});
  records::Writer end;
  end.MessageEnd();
  return head_.size() + count_ * emptyArray.Size() + pngBytes + end.Size();
}

// The head refers to one byte array per bitmap, so ending early would leave references to objects
// that are not in the stream. The check is made before anything is appended.
void ImageSetStreamWriter::AppendEnd(std::vector<std::byte>& out) const {
  if (written_ != count_) {
    throw ImageSetError("the stream ends after " + records::FormatCount(written_) + " of " +
                        records::FormatCount(count_) + " bitmaps");
  }
  records::Writer writer;
  writer.MessageEnd();
  out.insert(out.end(), writer.Data().begin(), writer.Data().end());
}

// ---- decoding: the binder ----------------------------------------------------------------

namespace {

using records::ArrayObject;
using records::ClassObject;
using records::FormatCount;
using records::Graph;
using records::Object;
using records::PrimitiveArrayObject;
using records::StringObject;
using records::Value;

// One member that a stored class has; a member whose type names a class in a library
// names the library by name (ids differ between streams).
struct ExpectedMember {
  std::string_view name;
  MemberType type;
  std::string_view libraryName;  // for BinaryType::kClass
  // An optional member may be missing, but when it is there its type is checked like the others.
  bool optional = false;
};

// members is the complete list: CheckClass refuses a stored member that is not in it, and a
// missing one unless it is optional.
struct AllowedClass {
  std::string_view type;
  std::string_view libraryName;  // empty: a system class
  std::vector<ExpectedMember> members;
};

// Both dictionary classes share this layout and differ only in the type of their pairs. It has to
// agree with what DictionaryMetadata writes, or the binder would refuse the encoder's own streams.
std::vector<ExpectedMember> DictionaryMembers(std::string_view pairType) {
  return {{kVersionMember, records::PrimitiveMember(PrimitiveType::kInt32), {}, false},
          {kComparerMember, records::SystemClassMember(std::string(kComparerType)), {}, false},
          {kHashSizeMember, records::PrimitiveMember(PrimitiveType::kInt32), {}, false},
          // absent when the dictionary never held an entry
          {kPairsMember, records::SystemClassMember(ArrayOf(pairType)), {}, true}};
}

// Built on the first call and shared from then on. The bitmap pair's value type has library id 0
// as a filler: ids differ between streams, so CheckClass compares the library's name and does not
// read this number.
const std::vector<AllowedClass>& AllowedClasses() {
  static const std::vector<AllowedClass> kAllowed = {
      {kObjectDictionaryType, {}, DictionaryMembers(kObjectPairType)},
      {kBitmapDictionaryType, {}, DictionaryMembers(kBitmapPairType)},
      {kComparerType, {}, {}},
      {kObjectPairType,
       {},
       {{kKeyMember, records::StringMember(), {}, false},
        {kValueMember, records::ObjectMember(), {}, false}}},
      {kBitmapPairType,
       {},
       {{kKeyMember, records::StringMember(), {}, false},
        {kValueMember, records::ClassMember(std::string(kBitmapType), 0), kDrawingLibrary, false}}},
      {kBitmapType,
       kDrawingLibrary,
       {{kDataMember, records::PrimitiveArrayMember(PrimitiveType::kByte), {}, false}}},
  };
  return kAllowed;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The runtime's name of an array's type, for messages: "System.Byte[]", "X[,]".
std::string ArrayTypeName(const Object& object) {
  std::string element;
  std::size_t rank = 1;
  // Only the two array bodies give an element name; callers have ruled out classes and strings
  // before they ask for one.
  if (const auto* array = std::get_if<ArrayObject>(&object.body)) {
    rank = array->lengths.size();
    switch (array->elementType.binaryType) {
      case BinaryType::kString:
        element = "System.String";
        break;
      case BinaryType::kObject:
        element = "System.Object";
        break;
      case BinaryType::kSystemClass:
      case BinaryType::kClass:
        element = array->elementType.className;
        break;
      case BinaryType::kObjectArray:
        element = "System.Object[]";
        break;
      case BinaryType::kStringArray:
        element = "System.String[]";
        break;
      case BinaryType::kPrimitiveArray:
        element = "System." + records::PrimitiveTypeName(array->elementType.primitiveType) + "[]";
        break;
      case BinaryType::kPrimitive:
        element = "System." + records::PrimitiveTypeName(array->elementType.primitiveType);
        break;
    }
  } else if (const auto* primitives = std::get_if<PrimitiveArrayObject>(&object.body)) {
    rank = primitives->lengths.size();
    element = "System." + records::PrimitiveTypeName(primitives->elementType);
  }
  // One comma fewer than there are dimensions: rank 1 gives "[]" and rank 2 gives "[,]". A rank of
  // 0 is caught because the subtraction is unsigned and would wrap to a huge count.
  return element + "[" + std::string(rank > 0 ? rank - 1 : 0, ',') + "]";
}

// Only primitive and class types have a detail worth adding. The library is left to the caller,
// which has to look up its name by id.
std::string DescribeMemberType(const MemberType& type) {
  switch (type.binaryType) {
    case BinaryType::kPrimitive:
    case BinaryType::kPrimitiveArray:
      return records::BinaryTypeName(type.binaryType) + " " +
             records::PrimitiveTypeName(type.primitiveType);
    case BinaryType::kSystemClass:
    case BinaryType::kClass:
      return records::BinaryTypeName(type.binaryType) + " " + Quoted(type.className);
    default:
      return records::BinaryTypeName(type.binaryType);
  }
}

// Makes an image set from a graph in one run. CheckAllowList comes first, and the later steps rely
// on it when they read members without testing for them. The graph, limits, source and budget are
// borrowed and must outlive the binder. One binder serves one Bind: used_ and bitmapCount_ are not
// reset, so a second call would find the root dictionary already used.
class Binder {
 public:
  Binder(const Graph& graph, const ImageSetDecodeLimits& limits, BitmapSource& source,
         MemoryBudget* budget)
      : graph_(graph), limits_(limits), source_(source), budget_(budget) {}

  ImageSet Bind() {
    CheckAllowList();
    const Object& root = graph_.Get(graph_.rootId);
    const ClassObject& dictionary = ExpectClass(root, kObjectDictionaryType, "the root object");
    const std::vector<const Object*> pairs = DictionaryPairs(root, dictionary, kObjectPairType);
    if (pairs.size() > limits_.maxEntries) {
      Fail(VELMARA_STATUS_OVER_LIMIT, root,
           "the image set has " + FormatCount(pairs.size()) + " entries, more than the limit of " +
               FormatCount(limits_.maxEntries));
    }
    ImageSet imageSet;
    std::unordered_set<std::string> keys;
    for (const Object* pairObject : pairs) {
      // Cannot fail here, as DictionaryPairs has confirmed that each object it returns is a class
      // of the pair type.
      const ClassObject& pair = std::get<ClassObject>(pairObject->body);
      std::string key = Key(*pairObject, pair, keys);
      const Value& value = *pair.Member(kValueMember);
      // Bound in a statement of its own because it still reads key; the next line moves key into
      // the set.
      ImageSetValue bound = BindEntryValue(*pairObject, key, value);
      imageSet.Add(std::move(key), std::move(bound));
    }
    return imageSet;
  }

 private:
  [[noreturn]] static void Fail(std::int32_t status, const Object& object,
                                const std::string& what) {
    throw ImageSetError(status, "record " + FormatCount(object.place.index) + " at byte " +
                                    FormatCount(object.place.offset) + ": " + what);
  }
  [[noreturn]] static void Fail(const Object& object, const std::string& what) {
    Fail(VELMARA_STATUS_RECORDS_DAMAGED, object, what);
  }
  [[noreturn]] static void FailType(const Object& object, const std::string& what) {
    Fail(VELMARA_STATUS_TYPE_NOT_ALLOWED, object, what);
  }

  // ---- the allow-list: every object of the stream is of a known type with the known members

  void CheckAllowList() const {
    // Walking the records rather than the map of objects means that the first forbidden object in
    // stream order is the one reported. It also covers objects that the root never reaches.
    for (const records::RecordInfo& record : graph_.records) {
      if (!record.objectId) continue;
      const auto found = graph_.objects.find(*record.objectId);
      if (found == graph_.objects.end()) continue;  // a library
      const Object& object = found->second;
      // An object is checked only at the record it was placed by, so a record that merely shares
      // its id does not cause a second check.
      if (object.place.index != record.index) continue;
      if (const auto* cls = std::get_if<ClassObject>(&object.body)) {
        CheckClass(object, *cls);
      } else if (const auto* array = std::get_if<ArrayObject>(&object.body)) {
        // The only arrays of objects let through are one-dimensional arrays of the two pair types.
        // DictionaryPairs depends on this when it takes the first length without asking whether
        // there is one.
        const bool pairArray = array->record == records::RecordType::kBinaryArray &&
                               array->shape == records::BinaryArrayType::kSingle &&
                               array->lengths.size() == 1 &&
                               array->elementType.binaryType == BinaryType::kSystemClass &&
                               (array->elementType.className == kObjectPairType ||
                                array->elementType.className == kBitmapPairType);
        if (!pairArray)
          FailType(object, "type " + Quoted(ArrayTypeName(object)) + " is not allowed");
      } else if (const auto* bytes = std::get_if<PrimitiveArrayObject>(&object.body)) {
        const bool byteArray = bytes->record == records::RecordType::kArraySinglePrimitive &&
                               bytes->elementType == PrimitiveType::kByte;
        if (!byteArray)
          FailType(object, "type " + Quoted(ArrayTypeName(object)) + " is not allowed");
      }
    }
  }

  // Checks run from the outside in: the type name, its library, the presence of member types, each
  // stored member, and last the required members that are absent. The order matters for the
  // message, since a foreign type is reported as such and not by its members.
  void CheckClass(const Object& object, const ClassObject& cls) const {
    const AllowedClass* allowed = nullptr;
    for (const AllowedClass& candidate : AllowedClasses()) {
      if (candidate.type == cls.TypeName()) allowed = &candidate;
    }
    if (allowed == nullptr) FailType(object, "type " + Quoted(cls.TypeName()) + " is not allowed");
    // Named only when a check fails: a set that binds builds none of its messages.
    const auto type = [&cls] { return "type " + Quoted(cls.TypeName()); };
    if (cls.LibraryName() != allowed->libraryName) {
      FailType(object,
               type() +
                   (cls.LibraryName().empty() ? " as a system class"
                                              : " from library " + Quoted(cls.LibraryName())) +
                   " is not allowed" +
                   (allowed->libraryName.empty()
                        ? std::string(", it must be a system class")
                        : ", expected library " + Quoted(allowed->libraryName)));
    }
    const ClassMetadata& metadata = *cls.metadata;
    // Must precede the loop, which reads memberTypes at the index of each member name.
    if (!metadata.hasMemberTypes) Fail(object, type() + " is stored without member types");
    for (std::size_t i = 0; i < metadata.memberNames.size(); ++i) {
      const std::string& name = metadata.memberNames[i];
      const ExpectedMember* expected = nullptr;
      for (const ExpectedMember& member : allowed->members) {
        if (member.name == name) expected = &member;
      }
      if (expected == nullptr) Fail(object, type() + " has the unexpected member " + Quoted(name));
      const MemberType& found = metadata.memberTypes[i];
      bool same = found.binaryType == expected->type.binaryType &&
                  found.primitiveType == expected->type.primitiveType &&
                  found.className == expected->type.className;
      // The ids alone say nothing across streams, so the id is resolved to a name in this stream's
      // own libraries, and an id without a library counts as a mismatch.
      if (same && found.binaryType == BinaryType::kClass) {
        const auto library = graph_.libraries.find(found.libraryId);
        same = library != graph_.libraries.end() && library->second == expected->libraryName;
      }
      if (!same) {
        std::string foundType = DescribeMemberType(found);
        if (found.binaryType == BinaryType::kClass) {
          foundType += " of library " + Quoted(graph_.libraries.at(found.libraryId));
        }
        Fail(object,
             type() + ": member " + Quoted(name) + " is " + foundType + ", expected " +
                 DescribeMemberType(expected->type) +
                 (expected->libraryName.empty() ? ""
                                                : " of library " + Quoted(expected->libraryName)));
      }
    }
    for (const ExpectedMember& member : allowed->members) {
      if (!member.optional && cls.Member(member.name) == nullptr) {
        Fail(object, type() + " lacks the member " + Quoted(member.name));
      }
    }
  }

  // ---- following values ----------------------------------------------------------------

  // The object a value refers to, or null for a null value. Primitive values are refused.
  template <class Describe>
  const Object* Target(const Object& holder, const Value& value, const Describe& what) const {
    // A value is null, a primitive or a reference, so once the first two are dealt with, the last
    // std::get holds. Null is handed back rather than refused, because callers differ: a missing
    // pair array means an empty dictionary, while a null bitmap is an error.
    if (std::holds_alternative<records::NullValue>(value)) return nullptr;
    if (const auto* primitive = std::get_if<records::PrimitiveValue>(&value)) {
      Fail(holder, Text(what) + " is a primitive " + records::PrimitiveTypeName(primitive->type) +
                       " value");
    }
    return &graph_.Get(std::get<records::ObjectRef>(value).id);
  }

  static std::string TypeOf(const Object& object) {
    if (const auto* cls = std::get_if<ClassObject>(&object.body)) return Quoted(cls->TypeName());
    if (std::holds_alternative<StringObject>(object.body)) return "a string";
    return Quoted(ArrayTypeName(object));
  }

  // Comparing the type name is enough at this point, since the allow-list has already checked the
  // library and members of the objects in the stream.
  template <class Describe>
  const ClassObject& ExpectClass(const Object& object, std::string_view type,
                                 const Describe& what) const {
    const auto* cls = std::get_if<ClassObject>(&object.body);
    if (cls == nullptr || cls->TypeName() != type) {
      Fail(object, Text(what) + " is " + TypeOf(object) + ", expected " + Quoted(type));
    }
    return *cls;
  }

  // Objects that the model holds by value are bound once: a second path to one of them
  // would copy it (and decode its image again).
  template <class Describe>
  void UseOnce(const Object& object, std::int32_t id, const Describe& what) {
    // Dictionaries, pair arrays, bitmaps and byte arrays pass through here. The comparer does not,
    // because one comparer is shared by both dictionaries in the encoder's streams, and neither do
    // strings, which are simply copied.
    if (!used_.insert(id).second)
      Fail(object, Text(what) + " (object " + FormatCount(id) + ") is used twice");
  }

  // A description given as a text, or as a function that makes it: the checks that every
  // set that binds passes make theirs only when they fail.
  template <class Describe>
  static std::string Text(const Describe& what) {
    if constexpr (std::is_invocable_v<const Describe&>) {
      return what();
    } else {
      return std::string(what);
    }
  }

  // Meant for required members only: the result of Member is dereferenced untested, which would go
  // wrong for an optional member that is absent.
  static std::int32_t Int32Member(const ClassObject& cls, std::string_view name) {
    const auto& value =
        std::get<records::PrimitiveValue>(*cls.Member(name));  // typed by the allow-list
    return static_cast<std::int32_t>(value.integer);
  }

  // The pairs of a dictionary in stored order, each a class object of the pair type.
  std::vector<const Object*> DictionaryPairs(const Object& object, const ClassObject& dictionary,
                                             std::string_view pairType) {
    const std::int32_t id = object.id;
    UseOnce(object, id, "dictionary");
    const auto dictionaryName = [id] { return "dictionary " + FormatCount(id); };
    Int32Member(dictionary, kVersionMember);  // present as Int32; any value will do
    const std::int32_t hashSize = Int32Member(dictionary, kHashSizeMember);
    if (hashSize < 0) Fail(object, dictionaryName() + " has the HashSize " + FormatCount(hashSize));
    const Object* comparer = Target(object, *dictionary.Member(kComparerMember),
                                    [&] { return dictionaryName() + "'s Comparer"; });
    if (comparer == nullptr) Fail(object, dictionaryName() + " has no Comparer");
    ExpectClass(*comparer, kComparerType, [&] { return dictionaryName() + "'s Comparer"; });

    // An absent member and a null one are treated alike, as an empty dictionary, and then the
    // HashSize must be 0 as well. An array of length 0 is accepted too, whatever the HashSize, and
    // gives no pairs.
    const Value* pairsValue = dictionary.Member(kPairsMember);
    const Object* pairsObject = pairsValue == nullptr ? nullptr : Target(object, *pairsValue, [&] {
      return dictionaryName() + "'s KeyValuePairs";
    });
    if (pairsObject == nullptr) {
      if (hashSize != 0)
        Fail(object, dictionaryName() + " has the HashSize " + FormatCount(hashSize) +
                         " but no KeyValuePairs");
      return {};
    }
    const auto* array = std::get_if<ArrayObject>(&pairsObject->body);
    if (array == nullptr || array->elementType.className != pairType) {
      Fail(object, dictionaryName() + "'s KeyValuePairs is " + TypeOf(*pairsObject) +
                       ", expected " + Quoted(ArrayOf(pairType)));
    }
    const std::int32_t arrayId = std::get<records::ObjectRef>(*pairsValue).id;
    UseOnce(*pairsObject, arrayId, [&] { return "the KeyValuePairs of " + dictionaryName(); });
    const auto declared = static_cast<std::size_t>(array->lengths.front());
    // The declared length and the elements really held are compared before the loop, which runs to
    // the declared length and indexes elements with it.
    if (declared != array->elements.size()) {
      Fail(*pairsObject, "KeyValuePairs array " + FormatCount(arrayId) + " declares " +
                             FormatCount(declared) + " pairs but holds " +
                             FormatCount(array->elements.size()));
    }
    if (hashSize == 0 && declared != 0) {
      Fail(object,
           dictionaryName() + " has the HashSize 0 but " + FormatCount(declared) + " pairs");
    }
    std::vector<const Object*> pairs;
    pairs.reserve(declared);
    // Each element must be a non-null reference to the right pair type, so callers can use the
    // pointers without testing them. They point into the graph and own nothing. Messages count
    // pairs from 1.
    for (std::size_t i = 0; i < declared; ++i) {
      const auto what = [&] { return "pair " + FormatCount(i + 1) + " of " + dictionaryName(); };
      const Object* pair = Target(*pairsObject, array->elements[i], what);
      if (pair == nullptr) Fail(*pairsObject, what() + " is null");
      ExpectClass(*pair, pairType, what);
      pairs.push_back(pair);
    }
    return pairs;
  }

  std::string Key(const Object& pairObject, const ClassObject& pair,
                  std::unordered_set<std::string>& keys) const {
    // The budget is charged before the copies are made: a key of 10 bytes costs 20. keys belongs
    // to one dictionary, so the same key may stand in the image set and in a bitmap dictionary,
    // but not twice in either.
    const Object* key = Target(pairObject, *pair.Member(kKeyMember), "the key");
    if (key == nullptr) Fail(pairObject, "a pair has a null key");
    const auto* text = std::get_if<StringObject>(&key->body);
    if (text == nullptr) Fail(pairObject, "the key is " + TypeOf(*key) + ", expected a string");
    ChargeCopy(2 * text->value.size());  // the set of keys and the image set hold copies
    if (!keys.insert(text->value).second)
      Fail(pairObject, "the key " + Quoted(text->value) + " appears twice");
    return text->value;
  }

  // Texts copied out of the graph into the image set are charged as the graph's are: a
  // text can be nearly as long as the stream.
  void ChargeCopy(std::size_t bytes) const {
    if (budget_ != nullptr) budget_->Charge(bytes, "the image set's copies of texts");
  }

  // An entry may hold one of two things, a text or a bitmap dictionary, and its key plays no part
  // in the choice. The binder does not insist on particular keys; that is left to whoever uses the
  // set.
  ImageSetValue BindEntryValue(const Object& pairObject, const std::string& key,
                               const Value& value) {
    const auto what = [&] { return "the value of " + Quoted(key); };
    const Object* target = Target(pairObject, value, what);
    if (target == nullptr)
      Fail(pairObject, what() + " is null, expected a string or a bitmap dictionary");
    if (const auto* text = std::get_if<StringObject>(&target->body)) {
      ChargeCopy(text->value.size());
      return text->value;
    }
    const auto* cls = std::get_if<ClassObject>(&target->body);
    if (cls == nullptr || cls->TypeName() != kBitmapDictionaryType) {
      Fail(pairObject, what() + " is " + TypeOf(*target) + ", expected a string or " +
                           Quoted(kBitmapDictionaryType));
    }
    return BindBitmaps(*target, *cls);
  }

  // One bitmap whose record checks passed, waiting for its pixels.
  struct PendingBitmap {
    std::string key;
    const Object* data = nullptr;  // the "Data" byte array
  };

  // Two passes: first every record check and every bitmap counted by the source (from
  // its PNG header, against the budget), so that a set whose pixels cannot fit fails
  // before any pixel is allocated; then the pixels, in stored order.
  BitmapDictionary BindBitmaps(const Object& object, const ClassObject& dictionary) {
    const std::vector<const Object*> pairs = DictionaryPairs(object, dictionary, kBitmapPairType);
    std::vector<PendingBitmap> pending;
    pending.reserve(pairs.size());
    std::unordered_set<std::string> keys;
    for (const Object* pairObject : pairs) {
      const ClassObject& pair = std::get<ClassObject>(pairObject->body);
      std::string key = Key(*pairObject, pair, keys);
      // Made up front as a string, unlike the functions used elsewhere, because the source's Count
      // takes one for every bitmap.
      const std::string what = "bitmap " + Quoted(key);
      const Value& value = *pair.Member(kValueMember);
      const Object* bitmapObject = Target(*pairObject, value, what);
      if (bitmapObject == nullptr) Fail(*pairObject, what + " is null");
      const ClassObject& bitmap = ExpectClass(*bitmapObject, kBitmapType, what);
      UseOnce(*bitmapObject, std::get<records::ObjectRef>(value).id, what);
      // Counted over the whole image set, not per dictionary, so several dictionaries share one
      // allowance. With a limit of 2, the third bitmap raises the count to 3 and fails.
      if (++bitmapCount_ > limits_.maxBitmaps) {
        Fail(VELMARA_STATUS_OVER_LIMIT, *pairObject,
             "more than " + FormatCount(limits_.maxBitmaps) + " bitmaps");
      }
      const Value& dataValue = *bitmap.Member(kDataMember);
      const Object* data = Target(*bitmapObject, dataValue, [&] { return what + "'s Data"; });
      if (data == nullptr) Fail(*bitmapObject, what + " has no Data");
      const auto* bytes = std::get_if<PrimitiveArrayObject>(&data->body);
      if (bytes == nullptr)
        Fail(*bitmapObject, what + "'s Data is " + TypeOf(*data) + ", expected \"System.Byte[]\"");
      UseOnce(*data, std::get<records::ObjectRef>(dataValue).id,
              [&] { return "the Data of " + what; });
      // The source knows nothing of records, so its error is thrown again with the place of the
      // byte array in front and the status unchanged. Other exceptions, such as a failed
      // allocation, pass through as they are.
      try {
        source_.Count(what, bytes->data, limits_.png);
      } catch (const StatusError& error) {
        Fail(error.Status(), *data, what + ": " + error.what());
      }
      pending.push_back({std::move(key), data});
    }
    // Tells the source that the dictionary's last bitmap has been counted, so it can judge their
    // total needs. It is called once per dictionary, also for an empty one.
    source_.Counted();

    BitmapDictionary bitmaps;
    for (PendingBitmap& next : pending) {
      const auto& bytes = std::get<PrimitiveArrayObject>(next.data->body);
      Bitmap decoded;
      try {
        // The array's id goes along so that a source can tell which bitmap is wanted. The key is
        // moved out only after this step, as the error message still needs it.
        decoded = source_.Decode(next.data->id, bytes.data, limits_.png);
      } catch (const StatusError& error) {
        Fail(error.Status(), *next.data, "bitmap " + Quoted(next.key) + ": " + error.what());
      }
      bitmaps.Add(std::move(next.key), std::move(decoded));
    }
    return bitmaps;
  }

  const Graph& graph_;
  const ImageSetDecodeLimits& limits_;
  BitmapSource& source_;
  MemoryBudget* budget_;  // null: nothing is charged
  // Ids of the objects already bound, across all dictionaries of the set.
  std::set<std::int32_t> used_;
  std::size_t bitmapCount_ = 0;
};

}  // namespace

// The default checks the header and the size limits by reading them, and charges nothing. A source
// that keeps a budget has to override it.
void BitmapSource::Count(const std::string& /*what*/, std::span<const std::byte> png,
                         const png::PngLimits& limits) {
  (void)png::ReadPngSize(png, limits);
}

// Charges what the decoded bitmap will hold on to, its pixels and a copy of its PNG file, going by
// the header alone. The decoder's scratch is returned instead of charged, so that the caller can
// look for the largest need rather than add them all up. The description is a function, so no text
// is built here beforehand.
std::uint64_t CountBitmap(MemoryBudget& budget, const std::string& what,
                          std::span<const std::byte> png, const png::PngLimits& limits) {
  const png::PngSize size = png::ReadPngSize(png, limits);
  budget.Charge(png::FrameRoomBound(size) + png.size(), [&] {
    return "the pixels and PNG file of " + what + " (" + records::FormatCount(size.width) + " x " +
           records::FormatCount(size.height) + ")";
  });
  return png::FrameScratchAtLeast(size);
}

// Keeps the largest need and the bitmap it came from. Bitmaps are decoded one after another, so
// the scratch of one can follow that of the next in the same room. Needs of 300, 500 and 500 leave
// 500 with the name of the second, because an equal one does not replace it.
void CountedNeeds::Note(std::uint64_t scratch, const std::string& what) {
  if (scratch <= scratch_) return;
  scratch_ = scratch;
  what_ = what;
}

// Asks for room without charging it. A scratch of 0 means that nothing was noted, so there is no
// bitmap to name and nothing to ask for.
void CountedNeeds::Check(const MemoryBudget& budget) const {
  if (scratch_ != 0) budget.ExpectRoom(scratch_, "the decoder's scratch for " + what_);
}

namespace {

// Each bitmap decoded when the binder comes to it, into memory of its own, after all of
// them were counted against the budget from their headers.
class DecodeEachBitmap : public BitmapSource {
 public:
  explicit DecodeEachBitmap(MemoryBudget& budget) : budget_(budget) {}

  void Count(const std::string& what, std::span<const std::byte> png,
             const png::PngLimits& limits) override {
    needs_.Note(CountBitmap(budget_, what, png, limits), what);
  }

  // By now the pixels and files of these bitmaps are charged, so the scratch is held against what
  // they leave. The needs are then cleared, so that another dictionary in the same set starts from
  // nothing.
  void Counted() override {
    needs_.Check(budget_);
    needs_ = {};
  }

  Bitmap Decode(std::int32_t /*dataId*/, std::span<const std::byte> png,
                const png::PngLimits& limits) override {
    // Comes before the decoder is run, so a file refused here never gets as far as having its
    // pixels decoded.
    blockBound_.Check(png, png::InspectFramePng(png, limits));  // png/deflate_blocks.h
    png::DecodedFrame frame = png::DecodeFramePng(png, limits, &budget_);
    Bitmap bitmap;
    bitmap.width = frame.width;
    bitmap.height = frame.height;
    bitmap.rgba = std::move(frame.rgba);
    // Copied because png is a view into the graph, which is gone once DecodeImageSet returns.
    // CountBitmap has included these bytes in its charge.
    bitmap.png = std::vector<std::byte>(png.begin(), png.end());
    return bitmap;
  }

 private:
  MemoryBudget& budget_;
  CountedNeeds needs_;
  png::DeflateBlockBound blockBound_;
};

}  // namespace

// One budget covers the records, the copied texts and the bitmaps, so they compete for the same
// room. A budget from the caller takes the place of limits.memoryBudget, which then has no effect.
// The graph and the source are locals that outlive the binder.
ImageSet DecodeImageSet(std::span<const std::byte> stream, const ImageSetDecodeLimits& limits,
                        MemoryBudget* budget) {
  MemoryBudget ownBudget(limits.memoryBudget);
  MemoryBudget& counted = budget != nullptr ? *budget : ownBudget;
  records::ReadLimits readLimits;
  readLimits.maxRecords = limits.maxRecords;
  readLimits.budget = &counted;
  const Graph graph = records::ReadGraph(stream, readLimits);
  DecodeEachBitmap source(counted);
  return Binder(graph, limits, source, &counted).Bind();
}

// For a caller that has read the graph itself and supplies its own source. With a null budget the
// binder does not charge the texts it copies; what the bitmaps cost is the source's affair either
// way.
ImageSet BindImageSet(const records::Graph& graph, const ImageSetDecodeLimits& limits,
                      BitmapSource& source, MemoryBudget* budget) {
  return Binder(graph, limits, source, budget).Bind();
}

}  // namespace quillora::imageset
