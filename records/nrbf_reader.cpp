/*
 * Turns a serialized object stream into a Graph of records, objects and libraries, refusing
 * malformed input with an error that names the record and its byte. Nested objects are kept on an
 * explicit stack of frames: reading a record yields an outcome, the frame on top stores it in its
 * next place, and an object with contents of its own becomes a new top frame. Objects point to one
 * another by id, and ids are resolved after the last record because a reference may come before
 * its target. Counts are checked against the bytes left, and memory is charged to the budget,
 * before large allocations are made.
 */
#include "records/nrbf_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/record_error.h"

namespace quillora::records {
namespace {

// Cap on the product of a BinaryArray's dimensions, so that the total still fits a signed 32-bit
// count.
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::int32_t>::max();

// Strict check: truncated sequences, stray continuation bytes, overlong forms, surrogates and code
// points above 0x10FFFF are all refused. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Names and texts are mostly ASCII: eight such bytes are checked at once.
    if (text.size() - i >= 8) {
      std::uint64_t word = 0;
      // Copied rather than read through a cast pointer, since the text may start at any alignment.
      std::memcpy(&word, text.data() + i, sizeof word);
      // The mask holds the top bit of each byte, so the test gives the same answer in either byte
      // order. A word with any non-ASCII byte falls through to the byte-wise path.
      if ((word & 0x8080808080808080u) == 0) {
        i += sizeof word;
        continue;
      }
    }
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      codePoint = lead & 0x07;
    } else {
      // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
      return false;
    }
    // The lead byte is still counted in what is left: with extra = 2 and two bytes left, 2 <= 2
    // fails because three are needed.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Smallest code point that needs each number of extra bytes. The bytes C0 80 decode to 0,
    // below 0x80 for one extra byte, and so are refused as overlong.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[extra] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Descriptions of fields for messages are made only when a message is: a description is
// either text or a function that makes it, so that no field costs more than its bytes.
template <class What>
std::string Describe(const What& what) {
  // Chosen at compile time: a callable is run here, and anything else is converted to a string.
  if constexpr (std::is_invocable_v<const What&>) {
    return what();
  } else {
    return std::string(what);
  }
}

// Codes 18 to 20 and those above 22 are refused here, before BeginRecord casts the byte to
// RecordType.
bool IsKnownRecordType(std::uint8_t code) { return code <= 17 || code == 21 || code == 22; }

bool IsClassRecord(RecordType type) {
  switch (type) {
    case RecordType::kClassWithId:
    case RecordType::kSystemClassWithMembers:
    case RecordType::kClassWithMembers:
    case RecordType::kSystemClassWithMembersAndTypes:
    case RecordType::kClassWithMembersAndTypes:
      return true;
    default:
      return false;
  }
}

bool IsArrayRecord(RecordType type) {
  return type == RecordType::kBinaryArray || type == RecordType::kArraySinglePrimitive ||
         type == RecordType::kArraySingleObject || type == RecordType::kArraySingleString;
}

// What may fill one place: a top-level record, a member value or an array element, each
// with the declared type when there is one.
struct Place {
  enum class Kind { kTopLevel, kMember, kElement };
  Kind kind = Kind::kTopLevel;
  const MemberType* type = nullptr;  // null: untyped (members of records without types)
};

// Decides from the record type alone, before any of the record's fields are read, whether it may
// fill the place. ReadRecord relies on it, so that the functions for single records need not check
// where they stand.
bool IsAllowed(RecordType record, const Place& place) {
  if (record == RecordType::kBinaryLibrary) return true;  // may precede anything
  // Nulls and references are values of a member or element, so neither may stand between objects.
  // MessageEnd is accepted in this branch alone, which means no object is still open when the
  // stream ends.
  if (place.kind == Place::Kind::kTopLevel) {
    return IsClassRecord(record) || IsArrayRecord(record) ||
           record == RecordType::kBinaryObjectString || record == RecordType::kMessageEnd;
  }
  const bool reference =
      record == RecordType::kMemberReference || record == RecordType::kObjectNull;
  const bool nullRun =
      record == RecordType::kObjectNullMultiple || record == RecordType::kObjectNullMultiple256;
  // A run of nulls covers several array elements, while a member takes exactly one value. NullRun
  // depends on this, as it measures the run against the array frame on top of the stack.
  if (nullRun && place.kind != Place::Kind::kElement) return false;
  // Accepted whatever the declared type: the type of a reference's target is not compared with it,
  // since the target may not have been read yet.
  if (reference || nullRun) return true;
  // Without a declared type a primitive has to bring its own, hence MemberPrimitiveTyped is
  // accepted here.
  if (place.type == nullptr) {
    return IsClassRecord(record) || IsArrayRecord(record) ||
           record == RecordType::kBinaryObjectString || record == RecordType::kMemberPrimitiveTyped;
  }
  switch (place.type->binaryType) {
    // Values declared primitive have no record of their own; FillMember and ReadBinaryArray read
    // them inline before it comes to this.
    case BinaryType::kPrimitive:
      return false;
    case BinaryType::kString:
      return record == RecordType::kBinaryObjectString;
    case BinaryType::kObject:
      return IsClassRecord(record) || IsArrayRecord(record) ||
             record == RecordType::kBinaryObjectString ||
             record == RecordType::kMemberPrimitiveTyped;
    case BinaryType::kSystemClass:
    case BinaryType::kClass:
      return IsClassRecord(record) || IsArrayRecord(record);  // "X[]" names an array
    // The two special array records are short forms, so the general BinaryArray is accepted beside
    // each of them in this case and the next two.
    case BinaryType::kObjectArray:
      return record == RecordType::kArraySingleObject || record == RecordType::kBinaryArray;
    case BinaryType::kStringArray:
      return record == RecordType::kArraySingleString || record == RecordType::kBinaryArray;
    case BinaryType::kPrimitiveArray:
      return record == RecordType::kArraySinglePrimitive || record == RecordType::kBinaryArray;
  }
  return false;
}

std::string DescribeType(const MemberType& type) {
  switch (type.binaryType) {
    case BinaryType::kPrimitive:
    case BinaryType::kPrimitiveArray:
      return BinaryTypeName(type.binaryType) + " " + PrimitiveTypeName(type.primitiveType);
    case BinaryType::kSystemClass:
    case BinaryType::kClass:
      return BinaryTypeName(type.binaryType) + " \"" + type.className + "\"";
    default:
      return BinaryTypeName(type.binaryType);
  }
}

// Two upper-case digits a byte with spaces between: the bytes 10 and 255 give "0A FF", and no
// bytes give an empty text.
std::string HexBytes(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::byte value : bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(kDigits[std::to_integer<unsigned>(value) >> 4]);
    text.push_back(kDigits[std::to_integer<unsigned>(value) & 0xF]);
  }
  return text;
}

// Holds the state of one read: a cursor over the stream, the stack of open objects, and the
// references still to resolve. It keeps references to limits and graph, so both must outlive it,
// and Run is meant to be called once.
class Reader {
 public:
  // Without a source the whole stream counts as available. Every Arrive asks for an end within the
  // stream, so in that case it never touches the null source_.
  Reader(std::span<const std::byte> stream, GrowingStream* source, ReadObserver* observer,
         const ReadLimits& limits, Graph& graph)
      : stream_(stream),
        source_(source),
        observer_(observer),
        available_(source != nullptr ? 0 : stream.size()),
        limits_(limits),
        valuesLeft_(limits.maxValues),
        graph_(graph) {}

  // Each turn of the loop fills at most one place of the top frame, or pops that frame when it is
  // full. Nesting therefore uses the heap-held stack and not the call stack, however deep the
  // objects go.
  void Run() {
    ReadHeader();
    // The bottom frame stands for the space between top-level objects. It is never popped; the
    // loop leaves it through MessageEnd.
    Push(Frame{});
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      // Tested before the check for a full frame, because the top-level frame has next and count
      // both 0 and would look finished.
      if (frame.kind == Place::Kind::kTopLevel) {
        // Between top-level records every object read so far is complete.
        if (observer_ != nullptr) observer_->Complete(graph_);
        // An observer called above may still meet references whose targets have not been read, as
        // these are resolved after the loop.
        Outcome outcome = ReadRecord(Place{});
        if (outcome.kind == Outcome::Kind::kEnd) break;
        if (outcome.child) Push(std::move(*outcome.child));
        continue;
      }
      // The parent had already moved past this object when it was pushed, so popping is all that
      // is needed to go on with the parent.
      if (frame.next == frame.count) {
        stack_.pop_back();
        continue;
      }
      if (frame.kind == Place::Kind::kMember) {
        FillMember(frame);
      } else {
        FillElement(frame);
      }
    }
    // Bytes after the end are reported ahead of dangling references, so a stream with both faults
    // fails on the former.
    CheckEnd();
    ResolveReferences();
  }

 private:
  // One object whose members or elements are still being read.
  struct Frame {
    // Tells Run which fill function applies, and with it which body the object must hold:
    // ClassObject for kMember, ArrayObject for kElement.
    Place::Kind kind = Place::Kind::kTopLevel;
    std::int32_t objectId = 0;
    Object* object = nullptr;  // node of graph_.objects, stable while the map grows
    // Index of the next place to fill. Where and NullRun read it while a record is being read, so
    // it must not advance before ReadRecord returns.
    std::size_t next = 0;
    std::size_t count = 0;
  };

  // What one record means for the place it was read for: a value, a run of nulls, or, for a
  // library, nothing yet, so the place stays open. For an object the value is just its id, and
  // child is set when members or elements remain to be read.
  struct Outcome {
    enum class Kind { kValue, kLibrary, kNulls, kEnd };
    Kind kind = Kind::kValue;
    Value value = NullValue{};
    std::size_t nulls = 0;
    std::optional<Frame> child;
  };

  // Keeps where the reference stood, so that a failure found after the last record can still name
  // the record that caused it.
  struct PendingReference {
    std::size_t recordIndex = 0;
    std::size_t offset = 0;
    std::int32_t target = 0;
  };

  // ---- failures and the current record ------------------------------------------------

  [[noreturn]] void FailAt(std::size_t index, std::size_t offset, const std::string& what) const {
    throw RecordError("record " + FormatCount(index) + " at byte " + FormatCount(offset) + ": " +
                      what);
  }
  // For failures that carry a status of their own, such as a limit being passed; the others go
  // through FailAt.
  [[noreturn]] void FailWith(std::int32_t status, const std::string& what) const {
    throw RecordError(status, "record " + FormatCount(recordIndex_) + " at byte " +
                                  FormatCount(recordOffset_) + ": " + what);
  }
  // Blames the current record, so recordIndex_ and recordOffset_ must be right before any field is
  // read; BeginRecord sets them, and FillMember resets them for inline values.
  [[noreturn]] void Fail(const std::string& what) const {
    FailAt(recordIndex_, recordOffset_, what);
  }
  [[nodiscard]] std::string Kind() const { return RecordTypeName(recordType_); }

  // The graph's own memory (records, objects, values, strings, the maps that hold them),
  // charged to the budget before it is allocated, in steps of kGraphStep so that a record
  // costs no atomic operation of its own.
  static constexpr std::size_t kGraphStep = std::size_t{64} << 10;
  static constexpr std::size_t kMapNodeBytes = 64;  // a map node's links
  // Upper bound on the list entries ReadHeader reserves at once.
  static constexpr std::size_t kRecordsReserved = 128;
  static constexpr std::size_t kMembersSearchedInPlace = 16;
  // A class record's metadata, shared by its objects: the block that holds it with its
  // count of owners.
  static constexpr std::size_t kClassMetadataBytes = sizeof(ClassMetadata) + 32;
  static constexpr std::size_t kSetNodeBytes = 64;  // a set node's links and a view
  // graphCharged_ is credit already paid for. The first request for 200 bytes charges 65,536 and
  // leaves 65,336; a later one for 100,000 lacks 34,664, charges another full step, and leaves
  // 30,872. The reader hands none of this back to the budget.
  void ChargeGraph(std::size_t bytes) {
    if (limits_.budget == nullptr) return;
    if (bytes <= graphCharged_) {
      graphCharged_ -= bytes;
      return;
    }
    // At least what is missing, so a request larger than a step is met by one charge.
    const std::size_t more = std::max(bytes - graphCharged_, kGraphStep);
    if (!limits_.budget->TryCharge(more)) {
      FailWith(VELMARA_STATUS_OVER_LIMIT, limits_.budget->OverMessage(more, "the record graph"));
    }
    graphCharged_ += more;
    graphCharged_ -= bytes;
  }

  // Opens the next record: reads its type byte, points the failure messages at it and appends it
  // to the graph's list. Later fields of the record are filled in through Current.
  void BeginRecord() {
    // Thrown directly and not through FailWith, because recordIndex_ still names the previous
    // record at this point.
    if (graph_.records.size() >= limits_.maxRecords) {
      throw RecordError(VELMARA_STATUS_OVER_LIMIT,
                        "record " + FormatCount(graph_.records.size() + 1) + " at byte " +
                            FormatCount(pos_) + ": the stream has more than " +
                            FormatCount(limits_.maxRecords) + " records");
    }
    // Records are numbered from 1, the header being record 1.
    recordIndex_ = graph_.records.size() + 1;
    recordOffset_ = pos_;
    // recordType_ still holds the previous record's type until the cast below, so the messages
    // before it do not use Kind().
    if (Left() == 0) Fail("stream ends before MessageEnd");
    // The byte is read without Take, whose message would name the wrong type, and so its arrival
    // has to be awaited here.
    Arrive(pos_ + 1);
    const auto code = std::to_integer<std::uint8_t>(stream_[pos_]);
    ++pos_;
    if (!IsKnownRecordType(code)) {
      Fail("unknown record type " + std::to_string(code));
    }
    recordType_ = static_cast<RecordType>(code);
    // The list of records grows by doubling: at the moment it moves it holds three times
    // its entries.
    ChargeGraph(3 * sizeof(RecordInfo));
    RecordInfo info;
    info.index = recordIndex_;
    info.offset = recordOffset_;
    info.type = recordType_;
    graph_.records.push_back(std::move(info));
  }
  // The last record begun. While FillMember reads an inline value this may be a later record than
  // recordIndex_ names, so it must not be used there. The reference does not outlive the next
  // BeginRecord, which can move the list.
  RecordInfo& Current() { return graph_.records.back(); }
  // The listing's copy of a name the record carries, charged as the name itself was.
  void NameRecord(const std::string& name) {
    ChargeGraph(name.size());
    Current().name = name;
  }

  // Objects nest as deep as the stream has records: the stack of those still being read is
  // charged as it grows (while it moves, its old and new blocks are both there).
  void Push(Frame frame) {
    // Growing from 4 frames is charged as 12: the 4 old ones and 8 new. An empty stack is counted
    // as holding one, so its first block is charged too.
    if (stack_.size() == stack_.capacity()) {
      ChargeGraph(3 * std::max<std::size_t>(stack_.capacity(), 1) * sizeof(Frame));
    }
    stack_.push_back(std::move(frame));
  }

  // ---- fields -------------------------------------------------------------------------

  [[nodiscard]] std::size_t Left() const { return stream_.size() - pos_; }

  // Compares with the full size of the stream, even when part of it has yet to arrive. An
  // impossible count therefore fails at once, without waiting for data, and callers use this
  // before allocating for a count.
  void Need(std::uint64_t bytes, const auto& what) const {
    if (bytes > Left()) {
      Fail(Kind() + " ends early: " + Describe(what) + ": " + FormatCount(bytes) +
           (bytes == 1 ? " byte" : " bytes") + " needed, " + FormatCount(Left()) + " left");
    }
  }

  // Waits, when the stream is still arriving, until its first end bytes are there.
  void Arrive(std::size_t end) {
    // Callers must have checked that end lies within the stream. Fill's result becomes the new
    // number of bytes available, so later reads below it do not call the source.
    if (end > available_) available_ = source_->Fill(end);
  }

  // All fields go through here: first the bounds check, then the wait, then the cursor moves. The
  // result is a view into the stream and not a copy. Taking 0 bytes gives an empty view.
  std::span<const std::byte> Take(std::size_t bytes, const auto& what) {
    Need(bytes, what);
    Arrive(pos_ + bytes);
    const auto taken = stream_.subspan(pos_, bytes);
    pos_ += bytes;
    return taken;
  }

  std::uint8_t U8(const auto& what) { return std::to_integer<std::uint8_t>(Take(1, what)[0]); }

  template <std::size_t kBytes>
  std::uint64_t LittleEndian(const auto& what) {
    static_assert(kBytes <= sizeof(std::uint64_t));
    const auto field = Take(kBytes, what);
    std::uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // The bytes land at the low end of a zeroed word: 2A 01 gives 0x012A, or 298. The upper
      // bytes stay zero, so callers wanting a signed value must cast to the narrow type first.
      std::memcpy(&value, field.data(), kBytes);
    } else {
      for (std::size_t i = 0; i < kBytes; ++i) {
        value |= std::uint64_t{std::to_integer<std::uint8_t>(field[i])} << (8 * i);
      }
    }
    return value;
  }

  // Narrowed to 32 bits before the sign is applied: FF FF FF FF is 4,294,967,295 as a word and
  // becomes -1.
  std::int32_t I32(const auto& what) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian<4>(what)));
  }

  // Negative counts are refused before the conversion to size_t, which would turn -1 into a huge
  // number.
  std::size_t Count(const auto& what) {
    const std::int32_t count = I32(what);
    if (count < 0)
      Fail(Kind() + ": " + Describe(what) + " is " + FormatCount(count) + ", must not be negative");
    return static_cast<std::size_t>(count);
  }

  // The length comes first, 7 bits a byte with the lowest group first and the top bit saying that
  // another byte follows. AC 02 is 44 + (2 << 7) = 300.
  std::string String(const auto& what) {
    std::uint64_t length = 0;
    for (int group = 0;; ++group) {
      const std::uint8_t part = U8([&] { return "the length of " + Describe(what); });
      // Four groups fill bits 0 to 27, leaving bits 28 to 30 for the fifth byte. Any of its higher
      // bits would make the length too large or the prefix too long, and refusing them also ends
      // the loop.
      if (group == 4 && (part & 0xF8) != 0) {
        if ((part & 0x80) != 0)
          Fail(Kind() + ": the length prefix of " + Describe(what) + " is longer than 5 bytes");
        Fail(Kind() + ": the length of " + Describe(what) + " is over 2,147,483,647 bytes");
      }
      length |= std::uint64_t{part & 0x7Fu} << (7 * group);
      if ((part & 0x80) == 0) break;
    }
    // The bytes must be in the stream before the string is charged and built, so a false length
    // cannot cause a large allocation.
    const auto bytes = Take(static_cast<std::size_t>(length), [&] {
      return Describe(what) + " of " + FormatCount(length) + " bytes";
    });
    ChargeGraph(sizeof(std::string) + bytes.size());
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!IsValidUtf8(text)) Fail(Kind() + ": " + Describe(what) + " is not valid UTF-8");
    return text;
  }

  // Reads the id of an object or library and claims it for the current record. The two share one
  // set of ids, and negative ids are accepted.
  std::int32_t NewId(const char* what) {
    const std::int32_t id = I32(what);
    if (id == 0) Fail(Kind() + ": object id 0 is not allowed");
    // Every id read so far belongs to an object or a library of the graph: a record adds
    // its object before the next record starts.
    if (graph_.objects.contains(id) || graph_.libraries.contains(id)) {
      const RecordInfo& first = FirstRecordWithId(id);
      Fail(Kind() + ": id " + FormatCount(id) + " is already used by record " +
           FormatCount(first.index) + " (" + RecordTypeName(first.type) + " at byte " +
           FormatCount(first.offset) + ")");
    }
    // FirstRecordWithId finds the earlier user of an id through this field, so each record that
    // claims an id must set it.
    Current().objectId = id;
    return id;
  }
  // Looked up only for a message.
  const RecordInfo& FirstRecordWithId(std::int32_t id) const {
    // The result of the search is dereferenced unchecked: callers must pass an id that is already
    // in the graph, which NewId has therefore noted on some record.
    return *std::find_if(graph_.records.begin(), graph_.records.end(),
                         [id](const RecordInfo& record) { return record.objectId == id; });
  }

  PrimitiveType Primitive(const auto& what) {
    const std::uint8_t code = U8(what);
    // Codes 1 to 16 without 4 are accepted; the rest are refused before the cast.
    const bool known = code >= 1 && code <= 16 && code != 4;
    if (!known)
      Fail(Kind() + ": " + Describe(what) + " has the invalid primitive type code " +
           std::to_string(code));
    return static_cast<PrimitiveType>(code);
  }

  // Where the value ends up depends on the type: integers, booleans and times in integer, Single
  // and Double in real, Char and Decimal in text.
  PrimitiveValue ReadPrimitive(PrimitiveType type, const auto& what) {
    PrimitiveValue value;
    value.type = type;
    // Wraps the caller's description without running it, so the text is put together when a read
    // fails and not for each value.
    const auto field = [&] { return Describe(what) + " (" + PrimitiveTypeName(type) + ")"; };
    switch (type) {
      case PrimitiveType::kBoolean:
        // Any nonzero byte counts as true and is stored as 1.
        value.integer = U8(field) != 0 ? 1 : 0;
        break;
      case PrimitiveType::kByte:
        value.integer = U8(field);
        break;
      case PrimitiveType::kSByte:
        // The byte 0xFF becomes -1 here, where kByte keeps it as 255.
        value.integer = static_cast<std::int8_t>(U8(field));
        break;
      case PrimitiveType::kInt16:
        value.integer =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(LittleEndian<2>(field)));
        break;
      case PrimitiveType::kUInt16:
        value.integer = static_cast<std::int64_t>(LittleEndian<2>(field));
        break;
      case PrimitiveType::kInt32:
        value.integer =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(LittleEndian<4>(field)));
        break;
      case PrimitiveType::kUInt32:
        // No cast to a signed 32-bit type, unlike Int32: FF FF FF FF stays 4,294,967,295.
        value.integer = static_cast<std::int64_t>(LittleEndian<4>(field));
        break;
      case PrimitiveType::kInt64:
      case PrimitiveType::kUInt64:
      case PrimitiveType::kTimeSpan:
      case PrimitiveType::kDateTime:
        // All four share the same 64 bits. A UInt64 of 2^63 or more is therefore negative in
        // integer, and a user of the value has to go by its type to read it back.
        value.integer = static_cast<std::int64_t>(LittleEndian<8>(field));
        break;
      case PrimitiveType::kSingle:
        value.real = std::bit_cast<float>(static_cast<std::uint32_t>(LittleEndian<4>(field)));
        break;
      case PrimitiveType::kDouble:
        value.real = std::bit_cast<double>(LittleEndian<8>(field));
        break;
      case PrimitiveType::kChar:
        value.text = ReadChar(field);
        break;
      case PrimitiveType::kDecimal:
        // A Decimal is stored as length-prefixed text and kept that way, without being parsed.
        value.text = String(field);
        break;
      case PrimitiveType::kNull:
      case PrimitiveType::kString:
        Fail(Kind() + ": " + field() + " is not a primitive value");
    }
    return value;
  }

  // A Char has no length prefix, so its first byte tells how many follow: 0xE2 means three bytes
  // in all. Lead bytes that are not valid fall into one of these lengths too and are then refused
  // by the UTF-8 check.
  std::string ReadChar(const auto& what) {
    const auto lead = static_cast<unsigned char>(U8(what));
    std::size_t length = 1;
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    std::string text(1, static_cast<char>(lead));
    // For an ASCII character this takes 0 bytes and leaves the cursor where it is.
    const auto rest = Take(length - 1, what);
    for (const std::byte part : rest)
      text.push_back(static_cast<char>(std::to_integer<unsigned char>(part)));
    if (!IsValidUtf8(text))
      Fail(Kind() + ": " + Describe(what) + " is not a valid UTF-8 character");
    return text;
  }

  // Reads what follows a binary type code. The amount depends on the type, so a wrong case here
  // would shift all later fields of the stream.
  MemberType ReadTypeInfo(BinaryType binaryType, const auto& what) {
    MemberType type;
    type.binaryType = binaryType;
    switch (binaryType) {
      case BinaryType::kPrimitive:
      case BinaryType::kPrimitiveArray:
        type.primitiveType = Primitive([&] { return "the primitive type of " + Describe(what); });
        break;
      case BinaryType::kSystemClass:
        type.className = String([&] { return "the class name of " + Describe(what); });
        break;
      case BinaryType::kClass: {
        type.className = String([&] { return "the class name of " + Describe(what); });
        type.libraryId = I32([&] { return "the library id of " + Describe(what); });
        // Called for its failure alone; the name it returns is not needed for a member's type.
        CheckLibrary(type.libraryId, what);
        break;
      }
      // Strings, objects and arrays of them carry nothing beyond their type code.
      default:
        break;
    }
    return type;
  }

  BinaryType ReadBinaryType(const auto& what) {
    const std::uint8_t code = U8(what);
    // Codes 0 to 7 are the eight binary types, so the cast below gives a known one.
    if (code > 7)
      Fail(Kind() + ": " + Describe(what) + " has the invalid binary type code " +
           std::to_string(code));
    return static_cast<BinaryType>(code);
  }

  // A library has to come before its first use, unlike an object, which may be referenced ahead of
  // its record.
  const std::string& CheckLibrary(std::int32_t libraryId, const auto& what) {
    const auto found = graph_.libraries.find(libraryId);
    if (found == graph_.libraries.end()) {
      Fail(Kind() + ": " + Describe(what) + " names library " + FormatCount(libraryId) +
           ", but no BinaryLibrary with that id came before");
    }
    return found->second;
  }

  // ---- records ------------------------------------------------------------------------

  void ReadHeader() {
    // Set before BeginRecord so that the failure for an empty stream can say record 1 at byte 0.
    recordIndex_ = 1;
    recordOffset_ = 0;
    if (stream_.empty()) Fail("the stream is empty, expected a SerializationHeaderRecord");
    BeginRecord();
    if (recordType_ != RecordType::kSerializedStreamHeader) {
      Fail("the stream starts with " + Kind() + ", expected a SerializationHeaderRecord");
    }
    // Room for the records of a small stream (each takes at least a byte), so that their
    // list does not move while it is short.
    const std::size_t expected = std::min({stream_.size(), kRecordsReserved, limits_.maxRecords});
    // A stream of 40 bytes reserves at most 40 entries, and a long one at most 128. The reserve
    // never goes over the record limit.
    if (expected > graph_.records.capacity()) {
      ChargeGraph(expected * sizeof(RecordInfo));
      graph_.records.reserve(expected);
    }
    // Kept unchecked for now: the root object is read later, and ResolveReferences makes sure that
    // it exists.
    graph_.rootId = I32("RootId");
    graph_.headerId = I32("HeaderId");
    const std::int32_t major = I32("MajorVersion");
    const std::int32_t minor = I32("MinorVersion");
    if (major != 1 || minor != 0) {
      Fail("format version " + std::to_string(major) + "." + std::to_string(minor) +
           ", expected 1.0");
    }
  }

  // Reads one record, checks that it may stand in the given place, and adds what it defines to the
  // graph. Storing the result in the place is left to the caller, who also pushes the child frame
  // if there is one.
  Outcome ReadRecord(const Place& place) {
    BeginRecord();
    // IsAllowed would refuse these and a second header as well; testing them first gives a message
    // that names the real reason rather than the place.
    if (recordType_ == RecordType::kMethodCall || recordType_ == RecordType::kMethodReturn) {
      Fail(Kind() + " records (remote method calls) are not supported");
    }
    if (recordType_ == RecordType::kSerializedStreamHeader) {
      Fail("a SerializationHeaderRecord may only be the first record");
    }
    if (!IsAllowed(recordType_, place)) Fail(Kind() + " is not allowed " + Where(place));
    switch (recordType_) {
      case RecordType::kClassWithId:
        return ReadClassWithId();
      case RecordType::kSystemClassWithMembers:
        return ReadClass(false, false);
      case RecordType::kClassWithMembers:
        return ReadClass(true, false);
      case RecordType::kSystemClassWithMembersAndTypes:
        return ReadClass(false, true);
      case RecordType::kClassWithMembersAndTypes:
        return ReadClass(true, true);
      case RecordType::kBinaryObjectString:
        return ReadString();
      case RecordType::kBinaryArray:
        return ReadBinaryArray();
      case RecordType::kMemberPrimitiveTyped: {
        const PrimitiveType type = Primitive("the value's type");
        return Outcome{Outcome::Kind::kValue, ReadPrimitive(type, "the value"), 0, std::nullopt};
      }
      case RecordType::kMemberReference: {
        const std::int32_t target = I32("IdRef");
        // NewId refuses 0 as an id, so such a reference could never be resolved.
        if (target == 0) Fail("MemberReference to id 0, which no object can have");
        // The target may still be ahead in the stream, so it is noted here and looked up once all
        // records are read.
        references_.push_back(PendingReference{recordIndex_, recordOffset_, target});
        Current().reference = target;
        return Outcome{Outcome::Kind::kValue, ObjectRef{target}, 0, std::nullopt};
      }
      case RecordType::kObjectNull:
        // A single null is reported as a run of one, so FillElement has one path for nulls.
        return Outcome{Outcome::Kind::kNulls, NullValue{}, 1, std::nullopt};
      case RecordType::kObjectNullMultiple256:
        // The count is a single byte, so this form covers at most 255 nulls.
        return NullRun(U8("NullCount"));
      case RecordType::kObjectNullMultiple:
        return NullRun(Count("NullCount"));
      case RecordType::kMessageEnd:
        return Outcome{Outcome::Kind::kEnd, NullValue{}, 0, std::nullopt};
      case RecordType::kBinaryLibrary: {
        const std::int32_t id = NewId("LibraryId");
        std::string name = String("the library name");
        NameRecord(name);
        ChargeGraph(kMapNodeBytes);
        // The name is moved away here, which is why NameRecord takes its copy first.
        graph_.libraries.emplace(id, std::move(name));
        return Outcome{Outcome::Kind::kLibrary, NullValue{}, 0, std::nullopt};
      }
      case RecordType::kArraySinglePrimitive:
        return ReadArraySinglePrimitive();
      case RecordType::kArraySingleObject:
        return ReadArraySingle(ObjectMember());
      case RecordType::kArraySingleString:
        return ReadArraySingle(StringMember());
      case RecordType::kSerializedStreamHeader:
      case RecordType::kMethodCall:
      case RecordType::kMethodReturn:
        break;
    }
    // The enumerators that end up here were refused above. Since Fail does not return, the
    // function has no path that ends without an outcome.
    Fail("unexpected " + Kind());
  }

  // Valid while a record is being read for the top frame: its next still names the place being
  // filled. Elements are counted from 0 in one flat sequence, even for arrays of several
  // dimensions.
  std::string Where(const Place& place) const {
    if (place.kind == Place::Kind::kTopLevel) return "between objects";
    const Frame& frame = stack_.back();
    std::string where;
    if (place.kind == Place::Kind::kMember) {
      const auto& cls = std::get<ClassObject>(frame.object->body);
      where = "as member \"" + cls.metadata->memberNames[frame.next] + "\" of object " +
              FormatCount(frame.objectId);
    } else {
      where = "as element " + FormatCount(frame.next) + " of array " + FormatCount(frame.objectId);
    }
    if (place.type != nullptr) where += " (declared " + DescribeType(*place.type) + ")";
    return where;
  }

  Outcome NullRun(std::size_t count) {
    // An empty run would fill no place at all and is refused.
    if (count == 0) Fail(Kind() + " of 0 nulls");
    const Frame& frame = stack_.back();
    // Run calls a fill function while next is below count, so the subtraction cannot wrap. With 10
    // elements and next at 7, a run of 3 passes and a run of 4 fails.
    if (count > frame.count - frame.next) {
      Fail(Kind() + " of " + FormatCount(count) + " nulls, but only " +
           FormatCount(frame.count - frame.next) + " elements of array " +
           FormatCount(frame.objectId) + " are left");
    }
    return Outcome{Outcome::Kind::kNulls, NullValue{}, count, std::nullopt};
  }

  // The id must come from NewId, which has made sure that it is unused; otherwise emplace would
  // keep the older object and return that. The reference returned is held by frames while more
  // objects are added.
  Object& AddObject(std::int32_t id, ObjectBody body) {
    ChargeGraph(sizeof(Object) + kMapNodeBytes);
    Object object;
    object.id = id;
    object.place = RecordPlace{recordIndex_, recordOffset_};
    // ReadClassWithId looks at this to tell an object that carries its own class description from
    // one that borrowed it.
    object.record = recordType_;
    object.body = std::move(body);
    return graph_.objects.emplace(id, std::move(object)).first->second;
  }

  Outcome ObjectOutcome(std::int32_t id, Object& object, Place::Kind kind, std::size_t count) {
    Outcome outcome{Outcome::Kind::kValue, ObjectRef{id}, 0, std::nullopt};
    // With nothing left to read the object is complete and gets no frame, and kind is then
    // ignored. Strings and primitive arrays pass 0 for this reason.
    if (count > 0) outcome.child = Frame{kind, id, &object, 0, count};
    return outcome;
  }

  // Covers the four class records that describe their own class. The flags say which optional
  // parts follow the member names: the member types first, then the library id.
  Outcome ReadClass(bool hasLibrary, bool hasTypes) {
    const std::int32_t id = NewId("ObjectId");
    auto metadata = std::make_shared<ClassMetadata>();
    metadata->typeName = String("the class name");
    NameRecord(metadata->typeName);
    // Holds metadata by reference, so it must not be run after metadata is moved into the new
    // object.
    const auto ofClass = [&metadata] { return " of \"" + metadata->typeName + "\""; };
    const std::size_t memberCount = Count([&] { return "MemberCount" + ofClass(); });
    // Each member takes at least one byte for its name, one for its type, one for its value.
    Need(std::uint64_t{memberCount} * (hasTypes ? 3 : 2),
         [&] { return FormatCount(memberCount) + " members" + ofClass(); });
    // Repeated names of a few members are searched name by name; larger classes keep a set
    // of the names read, so that a class of many members costs no more than its names.
    const bool useSet = memberCount > kMembersSearchedInPlace;
    // The class's metadata, charged before any of it is allocated: for each member a name
    // and, with types, a type, and its node of the set.
    ChargeGraph(kClassMetadataBytes +
                memberCount * (sizeof(std::string) + (hasTypes ? sizeof(MemberType) : 0) +
                               (useSet ? kSetNodeBytes : 0)));
    std::set<std::string_view> seen;  // views of memberNames, which never moves
    auto& names = metadata->memberNames;
    // Reserving up front keeps the strings in place. If push_back moved them, the views in seen
    // could point into the inline buffers of strings that are gone.
    names.reserve(memberCount);
    for (std::size_t i = 0; i < memberCount; ++i) {
      std::string name =
          String([&] { return "the name of member " + FormatCount(i + 1) + ofClass(); });
      const bool repeated =
          useSet ? seen.contains(name) : std::find(names.begin(), names.end(), name) != names.end();
      if (repeated) Fail(Kind() + ": member \"" + name + "\"" + ofClass() + " appears twice");
      names.push_back(std::move(name));
      // The view has to be of the stored string: name has been moved from and ends with this turn
      // of the loop.
      if (useSet) seen.insert(names.back());
    }
    if (hasTypes) {
      metadata->hasMemberTypes = true;
      // All binary types come first, then the additional information of those that have it.
      auto& types = metadata->memberTypes;
      types.resize(memberCount);
      // With a primitive and a string member, two type codes come first, followed by one primitive
      // type code for the first member and nothing for the second. Hence two loops and not one.
      for (std::size_t i = 0; i < memberCount; ++i) {
        types[i].binaryType = ReadBinaryType(
            [&] { return "the type of member \"" + metadata->memberNames[i] + "\""; });
      }
      for (std::size_t i = 0; i < memberCount; ++i) {
        // The whole entry is replaced, so the binary type from the first loop is passed in and set
        // again by ReadTypeInfo.
        types[i] = ReadTypeInfo(types[i].binaryType,
                                [&] { return "member \"" + metadata->memberNames[i] + "\""; });
      }
    }
    if (hasLibrary) {
      metadata->libraryId = I32([&] { return "LibraryId" + ofClass(); });
      metadata->libraryName = CheckLibrary(*metadata->libraryId,
                                           [&] { return "class \"" + metadata->typeName + "\""; });
    }
    return NewClassObject(id, std::move(metadata));
  }

  // The short form for further objects of a class already described: it carries just an id and the
  // id of an object to share the class with, and the member values follow.
  Outcome ReadClassWithId() {
    const std::int32_t id = NewId("ObjectId");
    const std::int32_t metadataId = I32("MetadataId");
    Current().reference = metadataId;
    // The class is that of an earlier object read from a class record of its own.
    const auto found = graph_.objects.find(metadataId);
    // get_if gives null for an object that is a string or an array, which then fails like an
    // unknown id.
    const auto* cls =
        found == graph_.objects.end() ? nullptr : std::get_if<ClassObject>(&found->second.body);
    // The null test comes first because found may be the end of the map, and must not be
    // dereferenced then.
    if (cls == nullptr || found->second.record == RecordType::kClassWithId) {
      Fail("ClassWithId " + FormatCount(id) + " refers to the class of object " +
           FormatCount(metadataId) + ", but no class record with that id came before");
    }
    std::shared_ptr<const ClassMetadata> metadata = cls->metadata;
    const std::size_t memberCount = metadata->memberNames.size();
    // Each member takes at least one byte, so a short stream cannot name a large class again and
    // again and have room made for values it does not hold.
    Need(memberCount, [&] {
      return FormatCount(memberCount) + " member values of \"" + metadata->typeName + "\"";
    });
    return NewClassObject(id, std::move(metadata));
  }

  Outcome NewClassObject(std::int32_t id, std::shared_ptr<const ClassMetadata> metadata) {
    // The stream-wide cap is applied before the vector of values is made.
    const std::size_t count = ReserveValues(metadata->memberNames.size());
    ClassObject body;
    // All members exist as nulls from the start and are overwritten by index, whereas array
    // elements are appended as they come.
    body.values.assign(count, NullValue{});
    body.metadata = std::move(metadata);
    // Added before its members are read, so that a nested ClassWithId, such as the next node of a
    // list, can already find the class here, and a repeat of the id inside it is caught.
    Object& object = AddObject(id, std::move(body));
    return ObjectOutcome(id, object, Place::Kind::kMember, count);
  }

  Outcome ReadString() {
    const std::int32_t id = NewId("ObjectId");
    StringObject body{String("the string value")};
    Object& object = AddObject(id, std::move(body));
    return ObjectOutcome(id, object, Place::Kind::kMember, 0);
  }

  // Elements of a primitive type, read in one go after their count has been checked.
  void ReadPrimitiveElements(PrimitiveArrayObject& array, std::size_t count) {
    const auto what = [&] {
      return FormatCount(count) + " " + PrimitiveTypeName(array.elementType) + " elements";
    };
    array.count = count;
    // A size of 0 marks the types whose values vary in length, Char and Decimal, which are read
    // one by one below.
    const std::size_t size = PrimitiveSize(array.elementType);
    if (size != 0) {
      const auto bytes = Take(count * size, what);  // count <= 2^31-1, size <= 8
      if (limits_.budget != nullptr) {
        // Charged for the exact size rather than through ChargeGraph, after Take has shown that
        // the bytes exist and before they are copied.
        limits_.budget->Charge(bytes.size(), [&] {
          return "the " + what() + " of record " + FormatCount(recordIndex_);
        });
      }
      // Copied as they stand in the stream, so the elements stay little-endian on any host.
      array.data.assign(bytes.begin(), bytes.end());
      return;
    }
    Need(count, what);  // every Char or Decimal takes at least one byte
    ChargeGraph(count * sizeof(std::string));
    array.texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      array.texts.push_back(
          ReadPrimitive(array.elementType, [&] { return "element " + FormatCount(i); }).text);
    }
  }

  Outcome ReadArraySinglePrimitive() {
    const std::int32_t id = NewId("ObjectId");
    const std::size_t length = Count("Length");
    PrimitiveArrayObject body;
    body.record = RecordType::kArraySinglePrimitive;
    body.lengths = {static_cast<std::int32_t>(length)};
    body.elementType = Primitive("the element type");
    ReadPrimitiveElements(body, length);
    // Added once the elements have been read, so the graph never holds this array partly filled.
    Object& object = AddObject(id, std::move(body));
    return ObjectOutcome(id, object, Place::Kind::kElement, 0);
  }

  // Member values and elements of arrays of objects are held as Values; their number over
  // the stream has a cap, since elements can be declared with few bytes (ObjectNullMultiple)
  // and the members of a ClassWithId with few bytes per member.
  std::size_t ReserveValues(std::size_t count) {
    // valuesLeft_ counts down over the whole stream. With a limit of 1,000 and 990 used, an object
    // of 10 values still fits and one of 11 is refused.
    if (count > valuesLeft_) {
      FailWith(VELMARA_STATUS_OVER_LIMIT,
               Kind() + " of " + FormatCount(count) +
                   (IsArrayRecord(recordType_) ? " elements" : " members") +
                   " goes over the limit of " + FormatCount(limits_.maxValues) +
                   " member values and array elements in a stream");
    }
    valuesLeft_ -= count;
    // Each held as a Value in a vector that may double, and some as a reference to resolve.
    ChargeGraph(count * (2 * sizeof(Value) + sizeof(PendingReference)));
    return count;
  }

  Outcome ReadArraySingle(MemberType elementType) {
    const std::int32_t id = NewId("ObjectId");
    const std::size_t length = ReserveValues(Count("Length"));
    ArrayObject body;
    body.record = recordType_;
    body.lengths = {static_cast<std::int32_t>(length)};
    body.elementType = std::move(elementType);
    // The declared length may be far above what the bytes can spell out, since one record can
    // stand for many nulls. With 40 bytes left, an array of 1,000,000 elements reserves 40 and
    // grows later if nulls fill it.
    body.elements.reserve(std::min(length, Left()));
    Object& object = AddObject(id, std::move(body));
    return ObjectOutcome(id, object, Place::Kind::kElement, length);
  }

  // Reads the general array record: shape, rank, lengths, lower bounds where the shape has them,
  // and element type, in that order. Primitive elements are then read at once, while others are
  // left to a frame.
  Outcome ReadBinaryArray() {
    const std::int32_t id = NewId("ObjectId");
    const std::uint8_t shapeCode = U8("BinaryArrayTypeEnum");
    if (shapeCode > 5)
      Fail("BinaryArray with the invalid array type code " + std::to_string(shapeCode));
    const auto shape = static_cast<BinaryArrayType>(shapeCode);
    const bool offsets = shape == BinaryArrayType::kSingleOffset ||
                         shape == BinaryArrayType::kJaggedOffset ||
                         shape == BinaryArrayType::kRectangularOffset;
    const bool rectangular =
        shape == BinaryArrayType::kRectangular || shape == BinaryArrayType::kRectangularOffset;
    const std::int32_t rank = I32("Rank");
    // Single and jagged arrays have one dimension; only the rectangular shapes may have more.
    if (rank < 1 || (!rectangular && rank != 1)) {
      Fail("BinaryArray of rank " + FormatCount(rank) + " is not allowed for this array type");
    }
    const auto rankCount = static_cast<std::size_t>(rank);
    // The rank comes straight from the stream and can be close to 2^31, so it is checked against
    // the bytes left before room is charged and reserved for it.
    Need(std::uint64_t{rankCount} * (offsets ? 8 : 4),
         [&] { return "the lengths of " + FormatCount(rank) + " dimensions"; });
    // As many lengths and lower bounds as the stream has fields for them.
    ChargeGraph(rankCount * sizeof(std::int32_t) * (offsets ? 2 : 1));
    std::vector<std::int32_t> lengths;
    lengths.reserve(rankCount);
    std::uint64_t total = 1;
    for (std::size_t i = 0; i < rankCount; ++i) {
      const std::size_t length =
          Count([&] { return "the length of dimension " + FormatCount(i + 1); });
      lengths.push_back(static_cast<std::int32_t>(length));
      // Checked after each factor: both sides stay below 2^31, so the product fits 64 bits. Two
      // dimensions of 65,536 give 4,294,967,296 and fail. A length of 0 gives an empty array.
      total *= length;
      if (total > kMaxLength) Fail("BinaryArray of more than 2,147,483,647 elements");
    }
    std::vector<std::int32_t> lowerBounds;
    if (offsets) {
      lowerBounds.reserve(rankCount);
      for (std::size_t i = 0; i < rankCount; ++i) {
        lowerBounds.push_back(
            I32([&] { return "the lower bound of dimension " + FormatCount(i + 1); }));
      }
    }
    MemberType elementType = ReadTypeInfo(ReadBinaryType("the element type"), "the elements");
    const auto count = static_cast<std::size_t>(total);
    // These elements are raw values without records, so they need no frame and do not count
    // towards the cap on values.
    if (elementType.binaryType == BinaryType::kPrimitive) {
      PrimitiveArrayObject body;
      body.record = RecordType::kBinaryArray;
      body.shape = shape;
      body.lengths = std::move(lengths);
      body.lowerBounds = std::move(lowerBounds);
      body.elementType = elementType.primitiveType;
      ReadPrimitiveElements(body, count);
      Object& object = AddObject(id, std::move(body));
      return ObjectOutcome(id, object, Place::Kind::kElement, 0);
    }
    ReserveValues(count);
    ArrayObject body;
    body.record = RecordType::kBinaryArray;
    body.shape = shape;
    body.lengths = std::move(lengths);
    body.lowerBounds = std::move(lowerBounds);
    if (elementType.binaryType == BinaryType::kSystemClass ||
        elementType.binaryType == BinaryType::kClass) {
      // The listing shows the class of the elements. This must come before elementType is moved
      // into the body.
      NameRecord(elementType.className);
    }
    body.elementType = std::move(elementType);
    body.elements.reserve(std::min(count, Left()));
    Object& object = AddObject(id, std::move(body));
    // The frame counts elements over all dimensions: an array of 2 by 3 is filled as 6 places.
    return ObjectOutcome(id, object, Place::Kind::kElement, count);
  }

  // ---- filling members and elements ---------------------------------------------------

  void FillMember(Frame& frame) {
    // Frames of kind kMember with places left are made by NewClassObject alone, so the body is a
    // ClassObject. It lives in the graph and not in the stack, and stays put while ReadRecord adds
    // objects.
    auto& cls = std::get<ClassObject>(frame.object->body);
    const ClassMetadata& metadata = *cls.metadata;
    // Null for classes described without types, in which case each member has a record of its own.
    const MemberType* type = metadata.hasMemberTypes ? &metadata.memberTypes[frame.next] : nullptr;
    if (type != nullptr && type->binaryType == BinaryType::kPrimitive) {
      // Inline value of the class record itself, no record of its own.
      recordIndex_ = frame.object->place.index;
      // Records nested in earlier members have moved these on, so they are set back for a failure
      // to name the record that this value belongs to.
      recordOffset_ = frame.object->place.offset;
      recordType_ = frame.object->record;
      cls.values[frame.next] = ReadPrimitive(type->primitiveType, [&] {
        return "the value of member \"" + metadata.memberNames[frame.next] + "\"";
      });
      ++frame.next;
      return;
    }
    Outcome outcome = ReadRecord(Place{Place::Kind::kMember, type});
    // The library record filled nothing: next stays as it is, and Run comes back for the same
    // member.
    if (outcome.kind == Outcome::Kind::kLibrary) return;
    cls.values[frame.next] =
        outcome.kind == Outcome::Kind::kNulls ? Value{NullValue{}} : outcome.value;
    // Advanced before the push, so that the parent goes on with its next member once the child is
    // done.
    ++frame.next;
    if (outcome.child) Push(std::move(*outcome.child));  // `frame` is not used after this
  }

  void FillElement(Frame& frame) {
    // The number of elements held equals frame.next at each call, which is what lets values be
    // appended without an index.
    auto& array = std::get<ArrayObject>(frame.object->body);
    Outcome outcome = ReadRecord(Place{Place::Kind::kElement, &array.elementType});
    if (outcome.kind == Outcome::Kind::kLibrary) return;
    if (outcome.kind == Outcome::Kind::kNulls) {
      // NullRun has already made sure that the run fits in what is left of the array.
      array.elements.insert(array.elements.end(), outcome.nulls, NullValue{});
      frame.next += outcome.nulls;
      return;
    }
    array.elements.push_back(outcome.value);
    ++frame.next;
    if (outcome.child) Push(std::move(*outcome.child));
  }

  // ---- after the last record ----------------------------------------------------------

  void CheckEnd() {
    if (Left() != 0) {
      // At most 8 of the extra bytes are shown. They are read past Take, so their arrival is
      // awaited separately.
      const auto shown = stream_.subspan(pos_, std::min<std::size_t>(Left(), 8));
      Arrive(pos_ + shown.size());
      Fail(FormatCount(Left()) + " bytes follow MessageEnd, from byte " + FormatCount(pos_) + " (" +
           HexBytes(shown) + (Left() > shown.size() ? " ..." : "") + ")");
    }
  }

  // Runs after the last record, when all objects are known. Targets are checked for existence; the
  // reference itself stays an id in the graph and is not replaced.
  void ResolveReferences() {
    for (const PendingReference& reference : references_) {
      if (graph_.objects.contains(reference.target)) continue;
      const std::string target = FormatCount(reference.target);
      if (graph_.libraries.contains(reference.target)) {
        FailAt(reference.recordIndex, reference.offset,
               "MemberReference to " + target + ", which is a BinaryLibrary, not an object");
      }
      FailAt(reference.recordIndex, reference.offset,
             "MemberReference to " + target + ", but no object has that id");
    }
    // The root may have been any object of the stream, so this too has to wait until the end. The
    // failure is put on the header, record 1 at byte 0.
    if (!graph_.objects.contains(graph_.rootId)) {
      FailAt(1, 0,
             "the header names the root object " + FormatCount(graph_.rootId) +
                 ", but no object has that id");
    }
  }

  // Spans the full stream from the start; with a source, the bytes from available_ on must not be
  // read yet.
  std::span<const std::byte> stream_;
  GrowingStream* source_;
  ReadObserver* observer_;
  std::size_t available_;  // bytes of stream_ that are there to read
  // A reference and not a copy: the caller's limits must stay alive during the read.
  const ReadLimits& limits_;
  // Next byte to read. It moves after a bounds check and so never passes the end of stream_.
  std::size_t pos_ = 0;
  std::size_t valuesLeft_ = 0;

  // This and the next two describe the record that messages blame, which for an inline member
  // value is the class record and not the last one read.
  std::size_t recordIndex_ = 0;
  std::size_t recordOffset_ = 0;
  RecordType recordType_ = RecordType::kSerializedStreamHeader;

  Graph& graph_;
  // Open objects from the outermost to the one being filled, above the top-level frame. Push can
  // move them, so a reference to a frame is not to be used afterwards.
  std::vector<Frame> stack_;
  std::size_t graphCharged_ = 0;  // charged to the budget, not yet used
  std::vector<PendingReference> references_;
};

}  // namespace

// For a stream that is complete in memory. The graph is returned when the whole read has
// succeeded; a failure leaves the caller with the exception alone.
Graph ReadGraph(std::span<const std::byte> stream, const ReadLimits& limits) {
  Graph graph;
  Reader(stream, nullptr, nullptr, limits, graph).Run();
  return graph;
}

void ReadGraph(std::span<const std::byte> stream, GrowingStream& source, ReadObserver* observer,
               const ReadLimits& limits, Graph& graph) {
  // The graph is the caller's and is filled as records arrive. If the read throws, it keeps what
  // was added by then, with references that may lead nowhere.
  Reader(stream, &source, observer, limits, graph).Run();
}

}  // namespace quillora::records
