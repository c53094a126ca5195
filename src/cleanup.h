// The clean-up after the application has exited: the product's processes
// that were left without a parent (adopted by process 1) are sent the
// terminate signal through the shell's kill. The launcher's own processes
// (another session's daemon stage, a first stage) are never terminated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "hand_over.h"
#include "process_table.h"

namespace nuvra {

// The word a leftover's name contains (case-sensitive).
inline constexpr char serviceName[] = "nuvradevtools";

// Whether a first argument is a daemon stage's renamed one:
// kDaemonProcessName, or its beginning when the rename was cut to a shorter
// first argument ("./nuvradevtools" becomes "nuvradevtools D"). A cut rename
// counts from kShortNameLimit bytes on; a shorter one ("nuvradevtools ",
// "nuvradevtool") can't be told apart from a product process's name.
bool IsDaemonStageTitle(std::string_view first_argument);

struct Risidual {
  std::string name;
  // listed's pid and ppid, in the types the clean-up's log lines take;
  // listed is the source.
  int32_t pid = 0;
  int32_t ppid = 0;  // always 1 in a returned list
  // A process of the launcher itself: the calling process, any daemon stage
  // (its first argument passes IsDaemonStageTitle), or any process running
  // the calling process's executable file. Where that file can't be seen
  // (a launcher file that is executable but not readable makes its
  // processes' executables hidden from their own user on Linux), a first
  // argument that is an absolute path to the same file counts.
  bool launcher = false;
  // The process's entry as listed, to know it again before its signal.
  ProcessEntry listed;
};

// The processes of `table` whose parent is process 1, whose name contains
// serviceName and whose real user id is the caller's, in table order. A
// process that has ended (a zombie, waiting for process 1 to reap it) or is
// exiting is no leftover: it is left out, and so is one whose executable
// can't be read and that has ended or is gone by then. Names, owners, and
// whether a record is the launcher's, are read for those processes only.
std::vector<Risidual> SelectRisidual(ProcessTable& table);

// SelectRisidual of the running processes, in ascending pid order.
std::vector<Risidual> getRisidualProcessByName();

// Runs "kill PID" through the shell, logging its start and finish. Only the
// decimal text of the integer reaches the command line.
Error killProcessByPid(int32_t pid);

// Terminates every leftover of `table` (SelectRisidual) but the launcher's
// own processes and logs each step. Right before each signal the process is
// checked to be the one that was listed: a pid that another process has
// taken since (the leftover ended and its pid was given again) is not
// signalled, and that is logged.
void TerminateRisidual(ProcessTable& table);

// TerminateRisidual of the running processes.
void handleDisidualProcess();

}  // namespace nuvra
