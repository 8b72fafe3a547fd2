#pragma once
// Reads any MS-NRBF object-graph stream into a Graph: every record checked against the
// bytes left and against what may stand at its place, every object kept by id, every
// reference resolved once all records are read. Method call and return records are
// refused. The reader uses an explicit stack of "what to read next", so the nesting of
// the input never becomes recursion.

#include <cstddef>
#include <span>

#include "imageset/memory_budget.h"
#include "imageset/nrbf_records.h"

namespace quillora::imageset::nrbf {

struct ReadLimits {
  // Records of every kind, the header and MessageEnd included.
  std::size_t maxRecords = 1'000'000;
  // Member values of class objects and elements of arrays of objects (nulls included), over
  // the stream. Each is held as a Value of several dozen bytes and some take less than a
  // byte of input (ObjectNullMultiple), so they have a cap of their own. Arrays of
  // primitives need none: they are kept as their bytes, which must be in the stream.
  std::size_t maxValues = 1u << 20;
  // When set, every array of primitives is charged to it before its bytes are copied.
  MemoryBudget* budget = nullptr;
};

// Throws ImageSetError naming the record (1-based index), its byte offset and what was
// wrong, for example "record 17 at byte 2,311: MemberReference to 99, but no object has
// that id".
[[nodiscard]] Graph ReadGraph(std::span<const std::byte> stream, const ReadLimits& limits = {});

}  // namespace quillora::imageset::nrbf
