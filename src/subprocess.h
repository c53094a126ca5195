// The one function that starts every process the launcher starts, and the
// wait for it.
//
// The new process receives exactly three descriptors, its standard streams;
// everything else is closed at the spawn itself (subprocess_platform.h),
// because libraries loaded into the launcher leave descriptors open without
// close-on-exec.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "error.h"

namespace nuvra {

struct SpawnRequest {
  // The executable, used as given (a relative path is taken from the current
  // folder). With `search_path`, a path without "/" is looked up along the
  // launcher's own PATH; `env` is not consulted.
  std::string path;
  bool search_path = false;
  std::vector<std::string> argv;  // program name first
  std::vector<std::string> env;   // "NAME=value" entries, passed as they are
  // Descriptors for the new process's standard input, output and error;
  // kNullDevice gives the null device instead. Other descriptors must be
  // numbered 3 or above (as file_util opens them); the caller keeps them.
  static constexpr int kNullDevice = -1;
  int stdin_fd = kNullDevice;
  int stdout_fd = kNullDevice;
  int stderr_fd = kNullDevice;
};

struct SpawnResult {
  pid_t pid = -1;  // -1 when `error` is set
  Error error;
};

// Starts the process and returns at once; it does not wait.
SpawnResult Spawn(const SpawnRequest& request);

// Restores the default action of SIGCHLD. A parent may have left it
// ignored, which makes the kernel discard the exit states of started
// processes, so that every wait would fail. Call once at start-up.
void KeepExitStates();

// Ignores SIGPIPE in the launcher's own process: a write to a standard
// stream nobody reads (a closed pipe) must fail as a value, not end the
// launch. Processes it starts still get the default action (Spawn resets
// every signal). Call once at start-up.
void SurviveBrokenPipes();

// Waits for `pid` to end. No error when it exited with status 0; otherwise
// the exit state's text (see ExitStateError) or the wait's own failure.
Error WaitForExit(pid_t pid);

// The text of a wait status that is not a clean exit: "exit status N", or
// "signal: WORDING" with " (core dumped)" when a core was written. No error
// for exit status 0.
Error ExitStateError(int wait_status);

// A signal's lower-case wording, as ExitStateError writes it ("terminated",
// "segmentation fault"), or "signal N" for one the table does not know. One
// table per system (subprocess-linux.cc, subprocess-darwin.cc), keyed by
// the signal macros, because numbers and C libraries' wordings differ.
std::string SignalWording(int signal_number);

}  // namespace nuvra
