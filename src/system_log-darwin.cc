// macOS: syslog(3), which since macOS 10.12 hands the message to the unified
// log (os_log) instead of writing to a socket. NOTE: os_log never waits for
// its reader (a full buffer drops the message), so this call stays bounded.
#include <syslog.h>

#include "system_log.h"

namespace nuvra {

void ReportToSystemLog(const std::string& message) {
  ::openlog(kSystemLogName, LOG_PID, LOG_USER);
  ::syslog(LOG_ERR, "%s", message.c_str());
  ::closelog();
}

}  // namespace nuvra
