/*
 * Sends one message per call, opening and closing the log around it.
 */
#include "system_log.h"

#include <syslog.h>

namespace nuvra {

void ReportToSystemLog(const std::string& message) {
  ::openlog(kSystemLogName, LOG_PID, LOG_USER);
  ::syslog(LOG_ERR, "%s", message.c_str());
  ::closelog();
}

}  // namespace nuvra
