// The launcher's outermost frames: where its code is called from C (the
// toolkit's callbacks, a thread's start) and where each stage begins. An
// exception must never leave them: unwinding through the toolkit's frames,
// or out of main or a thread's function, ends the process with SIGABRT
// and the launch with it. What reaches one of them (a failed allocation,
// most likely) is logged, and the caller goes on as well as it can.
#pragma once

#include <exception>
#include <string_view>

#include "logger.h"

namespace nuvra {

// Logs `what` and `reason` in line form in the launcher log, or, before it
// exists, on standard error and in the system log.
void LogUncaught(std::string_view what, const char* reason,
                 SourcePosition where = SourcePosition()) noexcept;

// Runs `body`. Whatever it throws is logged after `what` (LogUncaught).
// Returns whether `body` returned.
template <typename Body>
bool CatchAll(std::string_view what, Body&& body,
              SourcePosition where = SourcePosition()) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& failure) {
    LogUncaught(what, failure.what(), where);
  } catch (...) {
    LogUncaught(what, "an unknown exception", where);
  }
  return false;
}

}  // namespace nuvra
