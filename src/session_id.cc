#include "session_id.h"

#include <stdlib.h>

#include <random>

namespace nuvra {

std::string RandStringBytesMaskImpr(int n, const Int63Source& source) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr int kIndexBits = 6;
  constexpr int64_t kIndexMask = (1 << kIndexBits) - 1;
  constexpr int kIndexesPerDraw = 63 / kIndexBits;
  constexpr int64_t kLetterCount = sizeof kLetters - 1;
  if (n <= 0) return {};
  std::string letters(static_cast<size_t>(n), ' ');
  int64_t cache = source();
  int remain = kIndexesPerDraw;
  for (int i = n - 1; i >= 0;) {
    if (remain == 0) {
      cache = source();
      remain = kIndexesPerDraw;
    }
    int64_t index = cache & kIndexMask;
    if (index < kLetterCount) {
      letters[static_cast<size_t>(i)] = kLetters[index];
      --i;
    }
    cache >>= kIndexBits;
    --remain;
  }
  return letters;
}

std::string RandStringBytesMaskImpr(int n) {
  static std::mt19937_64 generator = [] {
    // arc4random_buf exists on macOS and in glibc 2.36 and cannot fail.
    std::seed_seq::result_type seed[8];
    arc4random_buf(seed, sizeof seed);
    std::seed_seq sequence(std::begin(seed), std::end(seed));
    return std::mt19937_64(sequence);
  }();
  return RandStringBytesMaskImpr(
      n, [] { return static_cast<int64_t>(generator() >> 1); });
}

}  // namespace nuvra
