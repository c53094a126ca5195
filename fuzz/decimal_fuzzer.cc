// Any 8 bytes as a double: its plain decimal text is libstdc++'s to_chars
// text, the reference on Linux, where the fuzzers run.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decimal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size != sizeof(double)) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  std::string got = nuvra::ShortestFixedText(value);
  if (!std::isfinite(value)) {
    if (!got.empty()) std::abort();
    return 0;
  }
  char buffer[2048];
  auto [end, err] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                  std::chars_format::fixed);
  if (err != std::errc() || got != std::string(buffer, end)) std::abort();
  return 0;
}
