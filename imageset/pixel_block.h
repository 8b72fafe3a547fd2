#pragma once
// The memory of one decoded image set's pixels and PNG files: address space reserved
// from the system in one piece, committed front to back as frames are decoded, trimmed to
// what was used once the set is complete, and unmapped whole when the last bitmap that
// points into it goes. The C library's heap would keep freed pages of many sets for
// itself; this hands them back at once. On Linux the block asks for transparent huge pages
// (a fresh 5 MB set then costs a few page faults instead of about 1,300).

#include <cstddef>
#include <mutex>
#include <vector>

namespace quillora::imageset {

class PixelBlock {
 public:
  // Reserves address space for capacity bytes (rounded up); no memory is used yet.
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

 private:
  struct Region {
    std::byte* base = nullptr;
    std::size_t reserved = 0;   // address space held
    std::size_t committed = 0;  // readable and writable from base
    std::size_t used = 0;       // handed out from base
  };

  Region Reserve(std::size_t capacity);
  void Commit(Region& region, std::size_t end);
  static void Release(Region& region);

  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::vector<Region> regions_;
};

}  // namespace quillora::imageset
