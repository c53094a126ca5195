// The running processes as the leftover clean-up needs them. One pass reads
// the pid, parent pid and short name of every process; the costlier details
// (the executable, the first argument) are read one process at a time, and
// only for the few processes that need them. The portable table is written
// once here and in process_table.cc; each system supplies its reader.
//
// Not thread-safe: a table and its reader keep one buffer for their reads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_util.h"

namespace nuvra {

// What the pass over the whole table gives for one process.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t ppid = 0;          // 0 when it can't be read
  std::string short_name;  // the kernel's short command name, maybe cut
  bool zombie = false;     // it has ended; its parent has not reaped it yet
  bool exiting = false;    // it is ending (its memory may already be gone)
  // When it started, in the system's own unit (Linux: clock ticks since
  // boot; macOS: microseconds since the epoch); 0 when it can't be read.
  // With the parent and the short name, it tells a process from a later
  // one that was given the same pid.
  uint64_t start_time = 0;
};

// The platform's reads behind a ProcessTable: one per system
// (process_table-linux.cc reads /proc, process_table-darwin.cc uses sysctl),
// and any a test supplies. Called by one table at a time.
class ProcessReader {
 public:
  virtual ~ProcessReader() = default;

  // Every running process, in ascending pid order; processes that vanish
  // while being read are left out. Empty when the table can't be read.
  virtual std::vector<ProcessEntry> ReadAll() = 0;

  // The path whose last element names a process whose short name may be
  // cut, or empty to name it after its first argument. Linux: the
  // executable file's path (a process may overwrite its whole argument area
  // with a title), empty when it is hidden (another user's process). macOS:
  // always empty, as ps goes by the first argument.
  virtual std::string NamingPath(pid_t pid) = 0;

  // The process's first argument as it stands now (rewritten in place
  // included); empty when it can't be read.
  virtual std::string ReadFirstArgument(pid_t pid) = 0;

  // The file the process runs; nothing when it can't be read (a process of
  // another user on Linux, a vanished one).
  virtual std::optional<FileIdentity> Executable(pid_t pid) = 0;

  // The process's real user id; nothing when it can't be read.
  virtual std::optional<uid_t> RealUserId(pid_t pid) = 0;

  // The process's entry as it is now, as ReadAll would give it; nothing
  // when no process has the pid (or its record can't be read).
  virtual std::optional<ProcessEntry> ReadEntry(pid_t pid) = 0;
};

// The running system's reader.
std::unique_ptr<ProcessReader> SystemProcessReader();

class ProcessTable {
 public:
  // The running processes, read by SystemProcessReader.
  static ProcessTable Read();

  // Reads every process through `reader` at once; the costlier details are
  // read through it later, as they are asked for.
  explicit ProcessTable(std::unique_ptr<ProcessReader> reader);

  const std::vector<ProcessEntry>& entries() const { return entries_; }

  // The process's name: its short name, unless that is kShortNameLimit bytes
  // or longer (so possibly cut); then the last path element of its naming
  // path (see ProcessReader::NamingPath) or, without one, of its first
  // argument. Empty when it can't be read.
  std::string Name(const ProcessEntry& entry);

  // The process's first argument (see ProcessReader::ReadFirstArgument).
  // The last one read is kept, as the name and the launcher check of one
  // process may both need it.
  std::string FirstArgument(pid_t pid);

  // The file the process runs (see ProcessReader::Executable).
  std::optional<FileIdentity> Executable(pid_t pid);

  // The process's real user id (see ProcessReader::RealUserId).
  std::optional<uid_t> RealUserId(pid_t pid);

  // Whether the process has ended, is exiting or is gone now: asked again
  // when a detail can't be read, as a process that is exiting loses its
  // executable and arguments before it becomes a zombie.
  bool Ending(pid_t pid);

  // Who has the pid of `listed`, an entry of this table, now: that process
  // (the same start time, parent and short name), none, or another one.
  enum class PidHolder { kListed, kNone, kAnother };
  PidHolder WhoHasPid(const ProcessEntry& listed);

 private:
  std::unique_ptr<ProcessReader> reader_;
  std::vector<ProcessEntry> entries_;
  pid_t first_argument_pid_ = 0;  // whose first argument is kept, 0: none
  std::string first_argument_;
};

// The parsers of both systems' records follow. They sit in this portable
// header so that the unit tests and the fuzz targets run them on any host.

// The length from which the short command name counts as possibly cut.
inline constexpr size_t kShortNameLimit = 15;

// The name rule shared by both systems: `short_name` unless it is
// kShortNameLimit bytes or longer, then the last path element of
// `long_name_source` (empty when that is empty).
std::string ProcessName(std::string_view short_name,
                        std::string_view long_name_source);

// The first argument in a NUL-separated argument record (everything before
// the first NUL).
std::string_view FirstArgument(std::string_view argument_record);

// The target of Linux's /proc/PID/exe link without the " (deleted)" the
// kernel appends when the file has been removed.
std::string_view ExecutableFromLink(std::string_view link_target);

// The kernel's per-process flag of a process that is exiting (PF_EXITING).
inline constexpr unsigned kProcessExitingFlag = 0x4;

struct StatRecord {
  bool ok = false;
  std::string comm;  // the name between the first "(" and the last ")"
  char state = '?';  // 'Z' for a zombie
  pid_t ppid = 0;
  unsigned flags = 0;       // the kernel's per-process flags; 0 when cut off
  uint64_t start_time = 0;  // field 22, in clock ticks; 0 when cut off
};

// Parses a Linux /proc/PID/stat line: "pid (comm) state ppid pgrp session
// tty_nr tpgid flags ... starttime ...". The name may itself hold spaces and
// parentheses, so it ends at the last ")"; a ")" more than 63 bytes (the
// longest name the kernel writes) after the "(" makes the line no record.
// The state is one character. A line that ends early gives 0 for the
// fields it lacks; the fields read (the parent pid to the flags, and the
// start time) must be numbers.
StatRecord ParseProcStat(std::string_view line);

// The real user id on the "Uid:" line of a Linux /proc/PID/status file
// (its first number); nothing without a well-formed one.
std::optional<uid_t> ParseStatusRealUid(std::string_view status);

struct ArgumentArea {
  bool ok = false;
  std::string_view executable_path;  // as given to exec
  std::string_view first_argument;
};

// Parses macOS's KERN_PROCARGS2 record: the argument count (an int), the
// executable path, NUL padding, then the arguments, each NUL-terminated.
// NOTE: as in ps, an empty first argument can't be told apart from the
// padding and is skipped with it.
ArgumentArea ParseArgumentArea(std::string_view area);

}  // namespace nuvra
