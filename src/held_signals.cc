/*
 * Keeps a fixed set of signals blocked and takes them one at a time with sigwait.
 * HoldTerminationSignals must run first: the waiting loop and the draining of pending signals both
 * rely on the block to keep a signal pending until it is taken. The mask and the pending check
 * share kHeld.
 */
#include "held_signals.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "subprocess.h"

namespace nuvra {
namespace {

constexpr int kHeld[] = {SIGTERM, SIGHUP, SIGINT, SIGCHLD};

sigset_t HeldSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kHeld) sigaddset(&set, signal_number);
  return set;
}

void IgnoreChildEnded(int) {}

}  // namespace

Error HoldTerminationSignals() {
  struct sigaction child_ended = {};
  child_ended.sa_handler = IgnoreChildEnded;
  // With SA_NOCLDSTOP, a child that merely stops raises no SIGCHLD.
  child_ended.sa_flags = SA_NOCLDSTOP | SA_RESTART;
  sigemptyset(&child_ended.sa_mask);
  if (::sigaction(SIGCHLD, &child_ended, nullptr) != 0)
    return PosixError("sigaction SIGCHLD", errno);
  sigset_t held = HeldSet();
  if (::sigprocmask(SIG_BLOCK, &held, nullptr) != 0)
    return PosixError("sigprocmask", errno);
  return Error();
}

Error WaitForExitHoldingSignals(pid_t pid, const SignalReport& report) {
  const sigset_t held = HeldSet();
  for (;;) {
    int status = 0;
    // Checked before each sleep: should the child end just after this, its SIGCHLD stays pending,
    // sigwait returns at once and the next round collects the status.
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return ExitStateError(status);
    if (ended < 0 && errno != EINTR) return PosixError("wait", errno);
    // Until a held signal comes: the application's end (SIGCHLD, which may
    // also be another child's) or one to report.
    int signal_number = 0;
    if (int err = ::sigwait(&held, &signal_number); err != 0 && err != EINTR)
      return PosixError("sigwait", err);
    // Still 0 after an interrupted sigwait, which leaves nothing to report.
    if (signal_number != 0 && signal_number != SIGCHLD) report(signal_number);
  }
}

void TakePendingSignals(const SignalReport& report) {
  const sigset_t held = HeldSet();
  for (;;) {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return;
    bool any = false;
    for (int signal_number : kHeld)
      any = any || sigismember(&pending, signal_number) == 1;
    if (!any) return;
    // One of them is pending, so sigwait returns at once.
    int taken = 0;
    if (::sigwait(&held, &taken) != 0) return;
    // Repeats of a pending signal merge: two SIGTERMs sent before this call give one report.
    if (taken != SIGCHLD) report(taken);
  }
}

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace nuvra
