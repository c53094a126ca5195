// The system log, for the failures that end a launch before the launcher
// log exists. A launch started from Finder has no standard error anybody
// reads; on macOS syslog(3) lands in the unified log (Console, `log show`).
#pragma once

#include <string>

namespace nuvra {

// The name the launcher's messages carry in the system log.
inline constexpr char kSystemLogName[] = "nuvradevtools";

// Sends `message` to the system log as an error, under the launcher's name,
// "nuvradevtools", with the process's pid. Never blocks for long: a system
// logger that reads nothing costs the caller a second at most, and the
// message is then lost.
void ReportToSystemLog(const std::string& message);

}  // namespace nuvra
