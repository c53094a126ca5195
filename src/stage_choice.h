// Which stage a launcher process is: the decimal run index handed over in
// the environment, compared with the process's run counter.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuvra {

struct ParsedIndex {
  // The parser's value: 0 for text that is not a number, the nearest 64-bit
  // limit for a number out of range.
  int64_t value = 0;
  bool ok = false;  // false for empty text, a non-number, or out of range
};

// An optional "+" or "-" followed by decimal digits and nothing else, within
// the signed 64-bit range.
ParsedIndex ParseDecimalInt64(std::string_view text);

// True for the daemon stage: the parsed index (0 when parsing failed) is at
// least `runIdx`.
bool IsDaemonStage(const ParsedIndex& envIdx, int64_t runIdx);

}  // namespace nuvra
