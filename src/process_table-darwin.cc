// macOS process reader: one sysctl(KERN_PROC_ALL) for pids, parents,
// states, start times and short names (p_comm, up to 16 bytes);
// KERN_PROC_PID for one process again and for its real user id;
// KERN_PROCARGS2 for a first argument and proc_pidpath for an executable,
// only for the processes that need them. KERN_PROCARGS2 fails for another
// user's process; its name is then empty, as for any unreadable name.
#include <libproc.h>
#include <sys/proc.h>
#include <sys/sysctl.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "process_table.h"

namespace nuvra {
namespace {

bool ReadAllProcs(std::vector<kinfo_proc>* procs) {
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL, 0};
  // The table can grow between the size probe and the read (ENOMEM): probe
  // again and retry, as ps does.
  for (int attempt = 0; attempt < 100; ++attempt) {
    size_t length = 0;
    if (::sysctl(mib, 4, nullptr, &length, nullptr, 0) != 0) return false;
    procs->resize(length / sizeof(kinfo_proc) + 16);
    length = procs->size() * sizeof(kinfo_proc);
    if (::sysctl(mib, 4, procs->data(), &length, nullptr, 0) == 0) {
      procs->resize(length / sizeof(kinfo_proc));
      return true;
    }
    if (errno != ENOMEM) return false;
  }
  return false;
}

// A buffer for a whole argument area: ARG_MAX plus the argc word. A buffer
// shorter than the area returns its tail, so it must hold all of it. Empty
// when ARG_MAX can't be read.
std::string ArgumentAreaBuffer() {
  int argmax_mib[2] = {CTL_KERN, KERN_ARGMAX};
  int argmax = 0;
  size_t size = sizeof argmax;
  if (::sysctl(argmax_mib, 2, &argmax, &size, nullptr, 0) != 0 || argmax <= 0) {
    return {};
  }
  return std::string(static_cast<size_t>(argmax) + sizeof(int), '\0');
}

// P_WEXIT: the process has begun to exit (xnu sets it in kinfo_proc from
// the process's P_LEXIT).
bool IsExiting(const kinfo_proc& proc) {
  return (proc.kp_proc.p_flag & P_WEXIT) != 0;
}

// A process's entry from its kinfo_proc record.
ProcessEntry EntryOf(const kinfo_proc& proc) {
  ProcessEntry entry;
  entry.pid = proc.kp_proc.p_pid;
  entry.ppid = proc.kp_eproc.e_ppid;
  entry.short_name =
      std::string(proc.kp_proc.p_comm,
                  strnlen(proc.kp_proc.p_comm, sizeof proc.kp_proc.p_comm));
  entry.zombie = proc.kp_proc.p_stat == SZOMB;
  entry.exiting = IsExiting(proc);
  const timeval& started = proc.kp_proc.p_starttime;
  entry.start_time = static_cast<uint64_t>(started.tv_sec) * 1000000 +
                     static_cast<uint64_t>(started.tv_usec);
  return entry;
}

// NOTE: names a process after its first argument (no naming path), as ps
// does on macOS.
class Sysctl : public ProcessReader {
 public:
  std::vector<ProcessEntry> ReadAll() override;
  std::string NamingPath(pid_t) override { return {}; }
  std::string ReadFirstArgument(pid_t pid) override;
  std::optional<FileIdentity> Executable(pid_t pid) override;
  std::optional<uid_t> RealUserId(pid_t pid) override;
  std::optional<ProcessEntry> ReadEntry(pid_t pid) override;

 private:
  // One buffer for a whole argument area, allocated at the first read.
  std::string area_;
};

std::vector<ProcessEntry> Sysctl::ReadAll() {
  std::vector<ProcessEntry> entries;
  std::vector<kinfo_proc> procs;
  if (!ReadAllProcs(&procs)) return entries;
  for (const kinfo_proc& proc : procs) {
    if (proc.kp_proc.p_pid == 0) continue;  // the kernel itself
    entries.push_back(EntryOf(proc));
  }
  std::sort(entries.begin(), entries.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) {
              return a.pid < b.pid;
            });
  return entries;
}

std::string Sysctl::ReadFirstArgument(pid_t pid) {
  if (area_.empty()) area_ = ArgumentAreaBuffer();
  if (area_.empty()) return {};
  int mib[3] = {CTL_KERN, KERN_PROCARGS2, static_cast<int>(pid)};
  size_t size = area_.size();
  if (::sysctl(mib, 3, area_.data(), &size, nullptr, 0) != 0) return {};
  ArgumentArea parsed = ParseArgumentArea(std::string_view(area_.data(), size));
  return parsed.ok ? std::string(parsed.first_argument) : std::string();
}

std::optional<FileIdentity> Sysctl::Executable(pid_t pid) {
  // The path of the text vnode, symbolic links resolved.
  char path[PROC_PIDPATHINFO_MAXSIZE];
  if (::proc_pidpath(pid, path, sizeof path) <= 0) return std::nullopt;
  return IdentityAt(path);
}

// The kinfo_proc record of one process; false when it is gone (no record,
// size 0).
bool ReadProc(pid_t pid, kinfo_proc* proc) {
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
  size_t size = sizeof *proc;
  return ::sysctl(mib, 4, proc, &size, nullptr, 0) == 0 && size == sizeof *proc;
}

std::optional<ProcessEntry> Sysctl::ReadEntry(pid_t pid) {
  kinfo_proc proc;
  if (!ReadProc(pid, &proc)) return std::nullopt;
  return EntryOf(proc);
}

std::optional<uid_t> Sysctl::RealUserId(pid_t pid) {
  kinfo_proc proc;
  if (!ReadProc(pid, &proc)) return std::nullopt;
  return proc.kp_eproc.e_pcred.p_ruid;
}

}  // namespace

std::unique_ptr<ProcessReader> SystemProcessReader() {
  return std::make_unique<Sysctl>();
}

}  // namespace nuvra
