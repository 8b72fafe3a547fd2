#pragma once
// A string-keyed dictionary that keeps insertion order and looks keys up exactly
// (ordinal, case-sensitive), as the stored dictionaries do.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imageset/image_set_error.h"

namespace quillora::imageset {

template <class Value>
class OrderedDictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  // Appends an entry; a key that is already present is an error.
  void Add(std::string key, Value value) {
    if (Find(key) != nullptr) throw ImageSetError("duplicate key \"" + key + "\"");
    entries_.emplace_back(std::move(key), std::move(value));
  }

  [[nodiscard]] const Value* Find(std::string_view key) const {
    for (const auto& [entryKey, value] : entries_) {
      if (entryKey == key) return &value;
    }
    return nullptr;
  }

  [[nodiscard]] std::size_t Size() const { return entries_.size(); }
  [[nodiscard]] const Entry& At(std::size_t index) const { return entries_.at(index); }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }

  friend bool operator==(const OrderedDictionary&, const OrderedDictionary&) = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace quillora::imageset
