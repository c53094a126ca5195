// The run-index parser against a slow reference: sign, digits, nothing else,
// saturating at the 64-bit limits on overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "stage_choice.h"

namespace {

nuvra::ParsedIndex Reference(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  if (i == text.size()) return {};
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return {};
  }
  // Digit by digit in 128 bits, which can't overflow before the check.
  __int128 value = 0;
  const __int128 limit =
      negative ? -static_cast<__int128>(std::numeric_limits<int64_t>::min())
               : std::numeric_limits<int64_t>::max();
  for (; i < text.size(); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) {
      return {negative ? std::numeric_limits<int64_t>::min()
                       : std::numeric_limits<int64_t>::max(),
              false};
    }
  }
  return {static_cast<int64_t>(negative ? -value : value), true};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  nuvra::ParsedIndex got = nuvra::ParseDecimalInt64(text);
  nuvra::ParsedIndex want = Reference(text);
  if (got.ok != want.ok || got.value != want.value) std::abort();
  if (nuvra::IsDaemonStage(got, 1) != (got.ok && got.value >= 1)) std::abort();
  return 0;
}
