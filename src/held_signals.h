// The signals that would end the daemon stage while its application runs:
// SIGTERM (a logout, a user's kill), SIGHUP (its terminal closed) and
// SIGINT (Ctrl-C). Ending there would leave the application unwatched and
// skip the clean-up and the final log line, so the daemon stage holds them
// (blocks them) from the application's start to its own end and reports
// each one instead. SIGKILL still ends it.
//
// NOTE: sigwait, not a handler, takes the held signals: it exists on macOS
// and Linux alike, and the report is written from ordinary code, not from a
// signal handler. SIGCHLD is held too, with a handler that does nothing, so
// that the application's end wakes the wait (a held signal whose action is
// to ignore it may be discarded).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "error.h"

namespace nuvra {

using SignalReport = std::function<void(int signal_number)>;

// Blocks SIGTERM, SIGHUP, SIGINT and SIGCHLD in the calling process for the
// rest of its life. Processes it starts still get an empty signal mask
// (Spawn sets it). Returns an errno value's error.
Error HoldTerminationSignals();

// Waits for `pid` to end (held signals required), calling `report` with
// each SIGTERM, SIGHUP or SIGINT taken meanwhile. The result is WaitForExit's.
Error WaitForExitHoldingSignals(pid_t pid, const SignalReport& report);

// Takes the held signals that are pending now, calling `report` for each,
// without waiting.
void TakePendingSignals(const SignalReport& report);

// "SIGTERM", "SIGHUP", "SIGINT"; "signal N" for any other.
std::string SignalName(int signal_number);

}  // namespace nuvra
