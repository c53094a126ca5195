/*
 * Turns decimal text into a signed 64-bit value with a success flag, then weighs that value
 * against a run counter to pick the stage.
 */
#include "stage_choice.h"

#include <limits>

namespace nuvra {

ParsedIndex ParseDecimalInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return {};
  // Accumulate as a magnitude: the negative limit is one larger than the
  // positive one.
  const uint64_t limit =
      negative ? uint64_t{1} << 63
               : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return {};
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests magnitude * 10 + digit against the limit without computing it, so nothing wraps. With
    // 922337203685477580 gathered, a final 8 overflows when positive but still fits when negative.
    if (overflow || magnitude > (limit - digit) / 10) {
      overflow = true;
      // Keep scanning: a later non-digit must still make the text a non-number, not a clamped one.
      continue;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (overflow) {
    return {negative ? std::numeric_limits<int64_t>::min()
                     : std::numeric_limits<int64_t>::max(),
            false};
  }
  // Negating while unsigned lets a magnitude of 2^63 become the minimum without signed overflow.
  int64_t value = negative ? static_cast<int64_t>(0 - magnitude)
                           : static_cast<int64_t>(magnitude);
  return {value, true};
}

bool IsDaemonStage(const ParsedIndex& envIdx, int64_t runIdx) {
  int64_t effective = envIdx.ok ? envIdx.value : 0;
  return effective >= runIdx;
}

}  // namespace nuvra
