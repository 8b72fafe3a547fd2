#pragma once
// The memory of one decoded image set's pixels and PNG files: address space reserved
// from the system in one piece, committed front to back as frames are decoded, trimmed to
// what was used once the set is complete, and unmapped whole when the last bitmap that
// points into it goes. The C library's heap would keep freed pages of many sets for
// itself; this hands them back at once. On Linux the block asks for transparent huge pages
// (a fresh 5 MB set then costs a few page faults instead of about 1,300).
//
// Freed regions of at most kKeptBytes together are kept for the next blocks instead of
// being unmapped: a host that frees a set and decodes one again (or decodes on several
// threads in turn) then writes into pages it already has, without the system's fault and
// zero-fill of fresh memory. That is all that stays resident after every set is freed.

#include <cstddef>
#include <mutex>
#include <vector>

namespace quillora::imageset {

class PixelBlock {
 public:
  static constexpr std::size_t kKeptBytes = std::size_t{8} << 20;

  // Reserves address space for capacity bytes (rounded up), or starts in the region kept
  // from a freed block; no fresh memory is used yet.
  // Throws std::bad_alloc when the system refuses.
  explicit PixelBlock(std::size_t capacity);
  ~PixelBlock();
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;

  // bytes of fresh memory, 64-byte aligned, not zero-filled. When the reservation is
  // spent, a further one is made. Thread-safe. Throws std::bad_alloc.
  [[nodiscard]] std::byte* Allocate(std::size_t bytes);

  // Gives back the reserved space beyond what was allocated. Later allocations still work.
  void Trim();

  // Bytes handed out so far, alignment included.
  [[nodiscard]] std::size_t Used() const;

  // Memory held in the regions kept from freed blocks.
  [[nodiscard]] static std::size_t KeptBytes();

  // Memory committed now by every block and the kept regions (for measurements).
  [[nodiscard]] static std::size_t CommittedBytes();

 private:
  struct Region {
    std::byte* base = nullptr;
    std::size_t reserved = 0;   // address space held
    std::size_t committed = 0;  // readable and writable from base
    std::size_t used = 0;       // handed out from base
  };

  struct KeptRegions;
  static KeptRegions& Kept();

  Region Reserve(std::size_t capacity);
  void Commit(Region& region, std::size_t end);
  static void Release(Region& region);
  // The largest region kept from freed blocks, if there is one; the caller owns it.
  static bool TakeKept(Region& region);
  // Keeps region for a later block when there is room; otherwise releases it.
  static void KeepOrRelease(Region& region);

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::vector<Region> regions_;
};

}  // namespace quillora::imageset
