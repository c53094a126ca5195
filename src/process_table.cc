#include "process_table.h"

#include <charconv>

#include "paths.h"

namespace nuvra {

std::string ProcessName(std::string_view short_name,
                        std::string_view first_argument) {
  if (short_name.size() < kShortNameLimit) return std::string(short_name);
  if (first_argument.empty()) return {};
  return BasePart(first_argument);
}

std::string_view FirstArgument(std::string_view argument_record) {
  return argument_record.substr(0, argument_record.find('\0'));
}

StatRecord ParseProcStat(std::string_view line) {
  size_t open = line.find('(');
  size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos ||
      close < open) {
    return {};
  }
  StatRecord record;
  record.comm = std::string(line.substr(open + 1, close - open - 1));
  // After ") " come the state (one field) and the parent pid.
  std::string_view rest = line.substr(close + 1);
  size_t state = rest.find_first_not_of(' ');
  if (state == std::string_view::npos) return {};
  size_t gap = rest.find(' ', state);
  if (gap == std::string_view::npos) return {};
  size_t ppid_start = rest.find_first_not_of(' ', gap);
  if (ppid_start == std::string_view::npos) return {};
  const char* begin = rest.data() + ppid_start;
  const char* end = rest.data() + rest.size();
  auto [stop, err] = std::from_chars(begin, end, record.ppid);
  if (err != std::errc() || (stop != end && *stop != ' ' && *stop != '\n')) {
    return {};
  }
  record.ok = true;
  return record;
}

}  // namespace nuvra
