#include "session_id.h"

#include <stdlib.h>

#include <iterator>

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
  // arc4random_buf exists on macOS and in glibc 2.36 and cannot fail. One
  // call gives the draws of a usual identifier (two or three for ten
  // letters); only a longer one calls again.
  uint64_t draws[8];
  size_t next = std::size(draws);
  return RandStringBytesMaskImpr(n, [&] {
    if (next == std::size(draws)) {
      arc4random_buf(draws, sizeof draws);
      next = 0;
    }
    return static_cast<int64_t>(draws[next++] >> 1);
  });
}

}  // namespace nuvra
