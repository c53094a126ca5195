// macOS process table: one sysctl(KERN_PROC_ALL) for pids, parents and
// short names (p_comm, up to 16 bytes); KERN_PROCARGS2 for a first argument
// and proc_pidpath for an executable, only for the processes that need them.
// KERN_PROCARGS2 fails for another user's process; its name is then empty,
// as for any unreadable name.
#include <libproc.h>
#include <sys/stat.h>
#include <sys/sysctl.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "process_table.h"

namespace nuvra {

struct ProcessTable::Reader {
  // One buffer for a whole argument area, allocated at the first read.
  std::string area;
};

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

}  // namespace

ProcessTable::ProcessTable(std::unique_ptr<Reader> reader)
    : reader_(std::move(reader)) {}
ProcessTable::ProcessTable(ProcessTable&&) noexcept = default;
ProcessTable& ProcessTable::operator=(ProcessTable&&) noexcept = default;
ProcessTable::~ProcessTable() = default;

ProcessTable ProcessTable::Read() {
  ProcessTable table(std::make_unique<Reader>());
  std::vector<kinfo_proc> procs;
  if (!ReadAllProcs(&procs)) return table;
  for (const kinfo_proc& proc : procs) {
    if (proc.kp_proc.p_pid == 0) continue;  // the kernel itself
    table.entries_.push_back(
        {proc.kp_proc.p_pid, proc.kp_eproc.e_ppid,
         std::string(proc.kp_proc.p_comm,
                     strnlen(proc.kp_proc.p_comm, sizeof proc.kp_proc.p_comm)),
         proc.kp_proc.p_stat == SZOMB});
  }
  std::sort(table.entries_.begin(), table.entries_.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) {
              return a.pid < b.pid;
            });
  return table;
}

std::string ProcessTable::Name(const ProcessEntry& entry) {
  if (entry.short_name.size() < kShortNameLimit) return entry.short_name;
  return ProcessName(entry.short_name, FirstArgument(entry.pid));
}

std::string ProcessTable::ReadFirstArgument(pid_t pid) {
  std::string& area = reader_->area;
  if (area.empty()) area = ArgumentAreaBuffer();
  if (area.empty()) return {};
  int mib[3] = {CTL_KERN, KERN_PROCARGS2, static_cast<int>(pid)};
  size_t size = area.size();
  if (::sysctl(mib, 3, area.data(), &size, nullptr, 0) != 0) return {};
  ArgumentArea parsed = ParseArgumentArea(std::string_view(area.data(), size));
  return parsed.ok ? std::string(parsed.first_argument) : std::string();
}

std::optional<FileIdentity> ProcessTable::Executable(pid_t pid) {
  // The path of the text vnode, symbolic links resolved.
  char path[PROC_PIDPATHINFO_MAXSIZE];
  if (::proc_pidpath(pid, path, sizeof path) <= 0) return std::nullopt;
  struct stat info;
  if (::stat(path, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace nuvra
