// The first stage's crash guard: once the daemon stage has been started, a
// crash of the toolkit's exit-time work ends the process with status 0
// after a line in the launcher log, instead of a false crash report.
//
// NOTE: the toolkit's terminate ends the process through exit(3), whose
// handlers include the toolkit's own clean-up. GNUstep's removes its port
// names under a lock that other launches can hold (a storm of them), and it
// then crashes inside exit() (SIGSEGV, or SIGABRT from an exception nobody
// catches). The launch has been handed over by then.
//
// The handler needs nothing that may be broken when it runs: it runs on a
// stack of its own (a crash may be the main thread's stack overrun), and it
// opens the log by its path itself (open(2) is async-signal-safe) rather
// than trusting a descriptor the logger may have closed since.
#pragma once

#include "logger.h"

namespace nuvra {

// From now on SIGSEGV, SIGBUS, SIGABRT, SIGILL and SIGFPE end the process
// with status 0 after one entry in `log`'s file, built now (so its time is
// now): "the toolkit crashed while terminating, after the hand-over; ending
// with status 0: signal: WORDING" for a crash of this process's own, or
// "received signal: WORDING from pid N while terminating, after the
// hand-over; ending with status 0" for one another process sent. Call it on
// the thread that terminates (the alternate stack is that thread's), after
// the hand-over: a crash before it must stay a crash. `log` must follow a
// path. Throws std::bad_alloc when its entries can't be built; the signals
// are then left as they were.
void SetCrashGuard(Logger& log);

}  // namespace nuvra
