// macOS process table: one sysctl(KERN_PROC_ALL) for pids, parents and
// short names (p_comm, up to 16 bytes), and KERN_PROCARGS2 for the first
// argument when the short name may be cut. KERN_PROCARGS2 fails for another
// user's process; its name is then empty, as for any unreadable name.
#include <sys/sysctl.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// The argument area of `pid`, read into `area`: int argc, the exec path,
// NUL padding, then argv[0]. Returns argv[0], empty when it can't be read.
std::string FirstArgumentOf(pid_t pid, std::string& area) {
  if (area.empty()) return {};
  int mib[3] = {CTL_KERN, KERN_PROCARGS2, static_cast<int>(pid)};
  size_t size = area.size();
  if (::sysctl(mib, 3, area.data(), &size, nullptr, 0) != 0 ||
      size <= sizeof(int)) {
    return {};
  }
  std::string_view rest(area.data(), size);
  rest.remove_prefix(sizeof(int));
  size_t path_end = rest.find('\0');
  if (path_end == std::string_view::npos) return {};
  rest.remove_prefix(path_end);
  // Skip the NUL padding after the exec path. NOTE: an empty argv[0] can't
  // be told apart from that padding and is skipped with it.
  size_t padding = rest.find_first_not_of('\0');
  if (padding == std::string_view::npos) return {};
  rest.remove_prefix(padding);
  return std::string(FirstArgument(rest));
}

}  // namespace

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> processes;
  std::vector<kinfo_proc> procs;
  if (!ReadAllProcs(&procs)) return processes;
  std::string area;  // allocated once, for the first cut short name
  for (const kinfo_proc& proc : procs) {
    if (proc.kp_proc.p_pid == 0) continue;  // the kernel itself
    ProcessInfo info;
    info.pid = proc.kp_proc.p_pid;
    info.ppid = proc.kp_eproc.e_ppid;
    std::string_view comm(proc.kp_proc.p_comm,
                          strnlen(proc.kp_proc.p_comm, sizeof proc.kp_proc.p_comm));
    std::string first_argument;
    if (comm.size() >= kShortNameLimit) {
      if (area.empty()) area = ArgumentAreaBuffer();
      first_argument = FirstArgumentOf(info.pid, area);
    }
    info.name = ProcessName(comm, first_argument);
    processes.push_back(std::move(info));
  }
  std::sort(processes.begin(), processes.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return processes;
}

}  // namespace nuvra
