/*
 * Replays a dictionary's growth from its smallest listed prime to find the bucket count it ends
 * with. Each growth doubles the count and takes the next prime, from a fixed table first and by
 * trial division past its end. The arithmetic is 64-bit, so doubling a 32-bit bucket count cannot
 * overflow.
 */
#include "records/nrbf_dictionary.h"

#include <array>
#include <limits>

namespace quillora::records {
namespace {

// The bucket counts the dictionary picks from; past the last one it searches on.
constexpr std::array<std::int32_t, 72> kPrimes = {
    3,       7,       11,      17,      23,      29,      37,      47,      59,
    71,      89,      107,     131,     163,     197,     239,     293,     353,
    431,     521,     631,     761,     919,     1103,    1327,    1597,    1931,
    2333,    2801,    3371,    4049,    4861,    5839,    7013,    8419,    10103,
    12143,   14591,   17519,   21023,   25229,   30293,   36353,   43627,   52361,
    62851,   75431,   90523,   108631,  130363,  156437,  187751,  225307,  270371,
    324449,  389357,  467237,  560689,  672827,  807403,  968897,  1162687, 1395263,
    1674319, 2009191, 2411033, 2893249, 3471899, 4166287, 4999559, 5999471, 7199369};
constexpr std::int64_t kHashPrime = 101;
constexpr std::int64_t kMaxPrimeArrayLength = 0x7FEFFFFD;

bool IsPrime(std::int64_t candidate) {
  if (candidate < 2) return false;
  if (candidate % 2 == 0) return candidate == 2;
  // Odd divisors up to the square root are enough: 91 is given up at 7, while 97 passes after 9.
  for (std::int64_t divisor = 3; divisor * divisor <= candidate; divisor += 2) {
    if (candidate % divisor == 0) return false;
  }
  return true;
}

}  // namespace

std::int64_t DictionaryPrimeAtLeast(std::int64_t minimum) {
  for (const std::int32_t prime : kPrimes) {
    if (prime >= minimum) return prime;
  }
  // The table ends at 7199369, so no even number can be prime here and steps of 2 from an odd
  // start miss nothing.
  for (std::int64_t candidate = minimum | 1; candidate < std::numeric_limits<std::int32_t>::max();
       candidate += 2) {
    if (IsPrime(candidate) && (candidate - 1) % kHashPrime != 0) return candidate;
  }
  // No candidate below the 32-bit maximum fitted: the minimum comes back as it is, prime or not.
  return minimum;
}

std::int32_t DictionaryHashSize(std::size_t count) {
  if (count == 0) return 0;
  std::int64_t buckets = DictionaryPrimeAtLeast(0);  // made by the first Add
  // An Add that finds as many entries as buckets grows the table first.
  while (static_cast<std::uint64_t>(buckets) < count) {
    // For 18 entries the buckets go 3, 7, 17, and then 34 is rounded up to 37.
    const std::int64_t doubled = 2 * buckets;
    buckets = doubled > kMaxPrimeArrayLength && kMaxPrimeArrayLength > buckets
                  ? kMaxPrimeArrayLength
                  : DictionaryPrimeAtLeast(doubled);
  }
  return static_cast<std::int32_t>(buckets);
}

}  // namespace quillora::records
