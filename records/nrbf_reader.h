#pragma once
// Reads any MS-NRBF object-graph stream into a Graph: every record checked against the
// bytes left and against what may stand at its place, every object kept by id, every
// reference resolved once all records are read. Method call and return records are
// refused. The reader uses an explicit stack of "what to read next", so the nesting of
// the input never becomes recursion.

#include <cstddef>
#include <span>

#include "base/memory_budget.h"
#include "records/nrbf_records.h"

namespace quillora::records {

struct ReadLimits {
  // Records of every kind, the header and MessageEnd included.
  std::size_t maxRecords = 1'000'000;
  // Member values of class objects and elements of arrays of objects (nulls included), over
  // the stream. Each is held as a Value of several dozen bytes and some take less than a
  // byte of input (ObjectNullMultiple), so they have a cap of their own. Arrays of
  // primitives need none: they are kept as their bytes, which must be in the stream.
  std::size_t maxValues = 1u << 20;
  // When set, every array of primitives is charged to it before its bytes are copied, and
  // the graph's own memory (records, objects, values, strings) as it grows.
  MemoryBudget* budget = nullptr;
};

// Throws RecordError naming the record (1-based index), its byte offset and what was
// wrong, for example "record 17 at byte 2,311: MemberReference to 99, but no object has
// that id".
[[nodiscard]] Graph ReadGraph(std::span<const std::byte> stream, const ReadLimits& limits = {});

// A stream whose bytes are still arriving, front to back, into a buffer of its whole size.
class GrowingStream {
 public:
  virtual ~GrowingStream() = default;
  // Returns once at least the first end bytes (end at most the stream's size) are there,
  // with how many are. Whatever it throws ends the read.
  virtual std::size_t Fill(std::size_t end) = 0;
};

// Told about the graph while it is being read.
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  // Called between top-level records, when every object in graph has all its members and
  // elements; references may still name objects that are yet to come.
  virtual void Complete(const Graph& graph) = 0;
};

// The same read over stream (of its final size) while source fills it, reading each record
// as soon as its bytes are there, into graph, which the caller owns so that what the
// observer was shown outlives a failed read. The result and every failure are those of the
// read over the complete stream.
void ReadGraph(std::span<const std::byte> stream, GrowingStream& source, ReadObserver* observer,
               const ReadLimits& limits, Graph& graph);

}  // namespace quillora::records
