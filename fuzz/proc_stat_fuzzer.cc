// The process table's parsers of what other processes control. Any bytes as
// a /proc/PID/stat line or a KERN_PROCARGS2 area must parse or fail cleanly
// (an area's parts always lie inside it); a line built from a name and a
// parent pid, and an area built from a path and a first argument, must
// give them back, whatever they hold.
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

  nuvra::ArgumentArea area = nuvra::ParseArgumentArea(input);
  if (area.ok) {
    auto inside = [&](std::string_view part) {
      return part.empty() ||
             (part.data() >= input.data() &&
              part.data() + part.size() <= input.data() + input.size());
    };
    if (!inside(area.executable_path) || !inside(area.first_argument))
      std::abort();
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

  // An area: argc 1, a path, 1-8 NULs of padding, the first argument.
  std::string path = input.substr(4, input.find('\0', 4) - 4);
  std::string first = path.empty() ? "x" : path.substr(0, path.size() / 2 + 1);
  int argc = 1;
  std::string built_area(reinterpret_cast<const char*>(&argc), sizeof argc);
  built_area += path + std::string(1 + data[0] % 8, '\0') + first + '\0';
  nuvra::ArgumentArea parsed = nuvra::ParseArgumentArea(built_area);
  if (!parsed.ok || parsed.executable_path != path ||
      parsed.first_argument != first) {
    std::abort();
  }
  return 0;
}
