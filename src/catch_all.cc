#include "catch_all.h"

#include "system_log.h"

namespace nuvra {

void LogUncaught(std::string_view what, const char* reason,
                 SourcePosition where) noexcept {
  if (Log != nullptr) {
    Log->Println({what, reason}, where);
    return;
  }
  StandardLogger().Println({what, reason}, where);
  try {
    ReportToSystemLog(LineText({what, reason}));
  } catch (...) {
    // Standard error has it; the system log's copy is lost.
  }
}

}  // namespace nuvra
