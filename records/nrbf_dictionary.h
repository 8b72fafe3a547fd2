#pragma once
// What the runtime's generic dictionary stores about its own state: the bucket count
// ("HashSize") it has after a number of Adds to an empty dictionary.

#include <cstddef>
#include <cstdint>

namespace quillora::records {

// The bucket count after `count` Adds to an empty dictionary with no removals: none before
// the first Add, 3 after it; when an Add finds every bucket taken (count == buckets) the
// table grows to the smallest of the dictionary's primes that is at least twice the count
// (3, 7, 17, 37, 89, 197, 431, 919, ...).
[[nodiscard]] std::int32_t DictionaryHashSize(std::size_t count);

// The bucket count the dictionary picks for at least `minimum` entries: the first of its
// listed primes that is large enough, past the list the next prime p with p - 1 not a
// multiple of 101.
[[nodiscard]] std::int64_t DictionaryPrimeAtLeast(std::int64_t minimum);

}  // namespace quillora::records
