// A structure-aware mutator for record streams: an input that reads as a graph is changed
// as records and objects (a type or member name swapped, a reference pointed elsewhere,
// an object dropped or doubled, a count or primitive value bent, a string or byte array
// mutated inside an otherwise valid stream) and written again as records, so that the
// binder's checks past the reader are reached. Inputs that do not read, and one change
// in four, get libFuzzer's byte mutations instead.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/status_error.h"
#include "records/nrbf_reader.h"
#include "records/nrbf_records.h"
#include "records/nrbf_writer.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

namespace records = quillora::records;

using Random = std::minstd_rand;

// Type names the binder knows, and near misses of them.
const char* const kTypeNames[] = {
    "System.Collections.Generic.Dictionary`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089],[System.Object, mscorlib, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]]",
    "System.Collections.Generic.Dictionary`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089],[System.Drawing.Bitmap, System.Drawing, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a]]",
    "System.Collections.Generic.GenericEqualityComparer`1[[System.String, mscorlib, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]]",
    "System.Collections.Generic.KeyValuePair`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089],[System.Object, mscorlib, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089]]",
    "System.Collections.Generic.KeyValuePair`2[[System.String, mscorlib, Version=4.0.0.0, "
    "Culture=neutral, PublicKeyToken=b77a5c561934e089],[System.Drawing.Bitmap, System.Drawing, "
    "Version=4.0.0.0, Culture=neutral, PublicKeyToken=b03f5f7f11d50a3a]]",
    "System.Drawing.Bitmap",
    "System.Drawing.Pixmap",
    "System.String",
    "System.Object",
};
const char* const kMemberNames[] = {"Version", "Comparer", "HashSize", "KeyValuePairs",
                                    "key",     "value",    "Data",     "version"};
const std::int64_t kIntegers[] = {0, 1, -1, 2, 3, 14, 17, 255, 65536, 0x7FFFFFFF, -0x7FFFFFFF - 1};

template <class Items>
auto& Pick(Random& random, Items& items) {
  return items[std::uniform_int_distribution<std::size_t>(0, std::size(items) - 1)(random)];
}

// Every place in the graph that holds a value, for changes that act on any of them.
std::vector<records::Value*> Values(records::Graph& graph) {
  std::vector<records::Value*> values;
  for (auto& [id, object] : graph.objects) {
    if (auto* c = std::get_if<records::ClassObject>(&object.body)) {
      for (auto& value : c->values) values.push_back(&value);
    } else if (auto* a = std::get_if<records::ArrayObject>(&object.body)) {
      for (auto& value : a->elements) values.push_back(&value);
    }
  }
  return values;
}

// Mutates bytes in place with libFuzzer's mutations, keeping at most maxSize of them.
template <class Bytes>
void MutateBytes(Bytes& bytes, std::size_t maxSize) {
  const std::size_t size = bytes.size();
  bytes.resize(std::max(maxSize, size));
  if (bytes.empty()) return;
  const std::size_t mutated =
      LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(bytes.data()), size, bytes.size());
  bytes.resize(mutated);
}

// One change to the graph; false when the graph has nothing it applies to.
bool Mutate(records::Graph& graph, Random& random) {
  if (graph.objects.empty()) return false;
  auto object = std::next(graph.objects.begin(),
                          std::uniform_int_distribution<std::ptrdiff_t>(
                              0, static_cast<std::ptrdiff_t>(graph.objects.size()) - 1)(random));
  std::vector<records::Value*> values = Values(graph);
  switch (std::uniform_int_distribution<int>(0, 9)(random)) {
    case 0: {  // a class's type name
      auto* c = std::get_if<records::ClassObject>(&object->second.body);
      if (c == nullptr) return false;
      auto metadata = std::make_shared<records::ClassMetadata>(*c->metadata);
      metadata->typeName = Pick(random, kTypeNames);
      c->metadata = metadata;
      return true;
    }
    case 1: {  // a member's name
      auto* c = std::get_if<records::ClassObject>(&object->second.body);
      if (c == nullptr || c->metadata->memberNames.empty()) return false;
      auto metadata = std::make_shared<records::ClassMetadata>(*c->metadata);
      Pick(random, metadata->memberNames) = Pick(random, kMemberNames);
      c->metadata = metadata;
      return true;
    }
    case 2: {  // a reference pointed at another object, or at none
      if (values.empty()) return false;
      const std::int32_t target = std::uniform_int_distribution<int>(0, 7)(random) == 0
                                      ? std::uniform_int_distribution<std::int32_t>(-5, 100)(random)
                                      : object->first;
      *Pick(random, values) = records::ObjectRef{target};
      return true;
    }
    case 3:  // an object dropped
      graph.objects.erase(object);
      return true;
    case 4: {  // an object doubled under a new id, and a reference to the copy
      if (values.empty()) return false;
      const std::int32_t id = graph.objects.rbegin()->first + 1;
      records::Object copy = object->second;
      copy.id = id;
      copy.place.index = graph.records.size() + 1;
      graph.objects.emplace(id, std::move(copy));
      *Pick(random, values) = records::ObjectRef{id};
      return true;
    }
    case 5: {  // a primitive value bent
      for (int tries = 0; tries < 8 && !values.empty(); ++tries) {
        if (auto* primitive = std::get_if<records::PrimitiveValue>(Pick(random, values))) {
          primitive->integer = Pick(random, kIntegers);
          return true;
        }
      }
      return false;
    }
    case 6: {  // an array's length bent: elements cut off or repeated
      auto* a = std::get_if<records::ArrayObject>(&object->second.body);
      if (a == nullptr || a->elements.empty()) return false;
      if (random() % 2 == 0) {
        a->elements.pop_back();
      } else {
        a->elements.push_back(a->elements.front());
      }
      if (a->lengths.size() == 1) a->lengths[0] = static_cast<std::int32_t>(a->elements.size());
      return true;
    }
    case 7: {  // a string mutated as bytes
      auto* text = std::get_if<records::StringObject>(&object->second.body);
      if (text == nullptr) return false;
      MutateBytes(text->value, text->value.size() + 64);
      return true;
    }
    case 8: {  // a byte array (a PNG file) mutated as bytes
      auto* array = std::get_if<records::PrimitiveArrayObject>(&object->second.body);
      if (array == nullptr || array->elementType != records::PrimitiveType::kByte) return false;
      MutateBytes(array->data, array->data.size() + 256);
      array->count = array->data.size();
      if (array->lengths.size() == 1) array->lengths[0] = static_cast<std::int32_t>(array->count);
      return true;
    }
    default:  // the root
      graph.rootId = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 999 : object->first;
      return true;
  }
}

// Writes a graph back as records: every object as a top-level record in its old order,
// members that are objects as MemberReference records, libraries before their first use.
class GraphWriter {
 public:
  explicit GraphWriter(const records::Graph& graph) : graph_(graph) {}

  // Nothing when the graph holds something this writer does not write.
  std::optional<std::vector<std::byte>> Write() {
    writer_.SerializationHeader(graph_.rootId, graph_.headerId);
    std::vector<const records::Object*> order;
    for (const auto& [id, object] : graph_.objects) order.push_back(&object);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->place.index < b->place.index; });
    for (const records::Object* object : order) {
      if (!WriteObject(*object)) return std::nullopt;
    }
    writer_.MessageEnd();
    return writer_.Take();
  }

 private:
  void Library(std::int32_t id) {
    if (!writtenLibraries_.insert(id).second) return;
    const auto found = graph_.libraries.find(id);
    writer_.BinaryLibrary(id, found != graph_.libraries.end() ? found->second : "");
  }

  void WriteValue(const records::Value& value, const records::MemberType* type) {
    if (std::holds_alternative<records::NullValue>(value)) {
      writer_.ObjectNull();
    } else if (const auto* ref = std::get_if<records::ObjectRef>(&value)) {
      writer_.MemberReference(ref->id);
    } else {
      const auto& primitive = std::get<records::PrimitiveValue>(value);
      if (type != nullptr && type->binaryType == records::BinaryType::kPrimitive) {
        writer_.Primitive(primitive);
      } else {
        writer_.MemberPrimitiveTyped(primitive);
      }
    }
  }

  bool WriteObject(const records::Object& object) {
    if (const auto* c = std::get_if<records::ClassObject>(&object.body)) {
      const records::ClassMetadata& metadata = *c->metadata;
      if (metadata.hasMemberTypes && metadata.memberTypes.size() != metadata.memberNames.size()) {
        return false;
      }
      if (metadata.libraryId) Library(*metadata.libraryId);
      for (const auto& type : metadata.memberTypes) {
        if (type.binaryType == records::BinaryType::kClass) Library(type.libraryId);
      }
      const auto first = metadataIds_.find(c->metadata.get());
      if (first != metadataIds_.end()) {
        writer_.ClassWithId(object.id, first->second);
      } else if (metadata.hasMemberTypes) {
        writer_.ClassWithMembersAndTypes(object.id, metadata);
        metadataIds_.emplace(c->metadata.get(), object.id);
      } else {
        writer_.ClassWithMembers(object.id, metadata);
        metadataIds_.emplace(c->metadata.get(), object.id);
      }
      for (std::size_t i = 0; i < c->values.size(); ++i) {
        WriteValue(c->values[i], metadata.hasMemberTypes && i < metadata.memberTypes.size()
                                     ? &metadata.memberTypes[i]
                                     : nullptr);
      }
      return true;
    }
    if (const auto* s = std::get_if<records::StringObject>(&object.body)) {
      writer_.BinaryObjectString(object.id, s->value);
      return true;
    }
    if (const auto* a = std::get_if<records::ArrayObject>(&object.body)) {
      const auto length = static_cast<std::int32_t>(a->elements.size());
      if (a->record == records::RecordType::kArraySingleObject) {
        writer_.ArraySingleObject(object.id, length);
      } else if (a->record == records::RecordType::kArraySingleString) {
        writer_.ArraySingleString(object.id, length);
      } else {
        if (a->elementType.binaryType == records::BinaryType::kClass)
          Library(a->elementType.libraryId);
        writer_.BinaryArray(object.id, a->shape, a->lengths, a->lowerBounds, a->elementType);
      }
      for (const auto& element : a->elements) WriteValue(element, &a->elementType);
      return true;
    }
    const auto& p = std::get<records::PrimitiveArrayObject>(object.body);
    if (!p.texts.empty() || p.record != records::RecordType::kArraySinglePrimitive) return false;
    writer_.ArraySinglePrimitive(object.id, p.elementType, static_cast<std::int32_t>(p.count),
                                 p.data);
    return true;
  }

  const records::Graph& graph_;
  records::Writer writer_;
  std::set<std::int32_t> writtenLibraries_;
  std::map<const records::ClassMetadata*, std::int32_t> metadataIds_;
};

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  Random random(seed);
  // QUILLORA_FUZZ_BYTES_ONLY=1 turns the record changes off, to measure what they add.
  static const bool bytesOnly = std::getenv("QUILLORA_FUZZ_BYTES_ONLY") != nullptr;
  if (!bytesOnly && random() % 4 != 0) {
    try {
      records::Graph graph = records::ReadGraph(std::as_bytes(std::span(data, size)));
      for (int changes = 1 + static_cast<int>(random() % 3); changes > 0; --changes) {
        Mutate(graph, random);
      }
      const auto written = GraphWriter(graph).Write();
      if (written && written->size() <= maxSize) {
        std::memcpy(data, written->data(), written->size());
        return written->size();
      }
    } catch (const quillora::StatusError&) {
      // not a graph (any more): bytes it is
    }
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
