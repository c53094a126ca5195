// Any bytes as a /proc/PID/stat line must parse or fail cleanly; a line
// built from a name and a parent pid must give both back, whatever the name
// holds (spaces, parentheses).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "process_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  nuvra::StatRecord any = nuvra::ParseProcStat(input);
  if (any.ok) {
    size_t open = input.find('(');
    size_t close = input.rfind(')');
    if (open == std::string::npos || close == std::string::npos ||
        any.comm != input.substr(open + 1, close - open - 1)) {
      std::abort();
    }
  }

  // The kernel's form: "pid (comm) S ppid ...", comm at most 15 bytes.
  if (size < 4) return 0;
  int32_t ppid;
  std::memcpy(&ppid, data, sizeof ppid);
  if (ppid < 0) ppid = -(ppid + 1);
  std::string comm = input.substr(4, 15);
  std::string line = "4711 (" + comm + ") S " + std::to_string(ppid) +
                     " 4711 4711 0 -1 4194560\n";
  nuvra::StatRecord built = nuvra::ParseProcStat(line);
  if (!built.ok || built.comm != comm || built.ppid != ppid) std::abort();
  return 0;
}
