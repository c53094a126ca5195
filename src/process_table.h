// The running processes as the leftover clean-up needs them: pid, name and
// parent pid. One implementation per system (process_table-linux.cc reads
// /proc, process_table-darwin.cc uses sysctl).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

struct ProcessInfo {
  pid_t pid = 0;
  // The kernel's short command name; when that is 15 bytes or longer (so
  // possibly cut), the last path element of the process's first argument.
  // Empty when it can't be read.
  std::string name;
  pid_t ppid = 0;  // 0 when it can't be read
};

// All processes in ascending pid order; processes that vanish while being
// read are left out. Empty when the table can't be read.
std::vector<ProcessInfo> ListProcesses();

// The length from which the short command name counts as possibly cut.
inline constexpr size_t kShortNameLimit = 15;

// The name rule shared by both systems: `short_name` unless it is
// kShortNameLimit bytes or longer, then the last path element of
// `first_argument` (empty when that is empty).
std::string ProcessName(std::string_view short_name,
                        std::string_view first_argument);

// The first argument in a NUL-separated argument record (everything before
// the first NUL).
std::string_view FirstArgument(std::string_view argument_record);

struct StatRecord {
  bool ok = false;
  std::string comm;  // the name between the first "(" and the last ")"
  pid_t ppid = 0;
};

// Parses a Linux /proc/PID/stat line: "pid (comm) state ppid ...". The
// name may itself hold spaces and parentheses, so it ends at the last ")".
StatRecord ParseProcStat(std::string_view line);

}  // namespace nuvra
