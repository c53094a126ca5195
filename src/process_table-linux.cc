// Linux process table: /proc/PID/stat for the short name and the parent,
// /proc/PID/cmdline for the first argument when the short name may be cut.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "process_table.h"

namespace nuvra {
namespace {

// Reads up to `limit` bytes of a /proc file; false when it can't be opened
// (the process is gone).
bool ReadProcFile(const char* path, std::string* content, size_t limit) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content->clear();
  char buffer[4096];
  while (content->size() < limit) {
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - content->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool ParsePid(const char* text, pid_t* pid) {
  const char* end = text;
  while (*end != '\0') ++end;
  auto [stop, err] = std::from_chars(text, end, *pid);
  return err == std::errc() && stop == end && *pid > 0;
}

}  // namespace

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> processes;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return processes;
  std::vector<pid_t> pids;
  while (struct dirent* entry = ::readdir(proc)) {
    pid_t pid;
    if (ParsePid(entry->d_name, &pid)) pids.push_back(pid);
  }
  ::closedir(proc);
  std::sort(pids.begin(), pids.end());

  std::string content;
  char path[64];
  for (pid_t pid : pids) {
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    if (!ReadProcFile(path, &content, 4096)) continue;  // gone meanwhile
    StatRecord stat = ParseProcStat(content);
    ProcessInfo info;
    info.pid = pid;
    info.ppid = stat.ok ? stat.ppid : 0;
    std::string_view first_argument;
    if (stat.comm.size() >= kShortNameLimit) {
      std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
      // Only the part up to the first NUL is used; 64 KiB bounds the read.
      if (ReadProcFile(path, &content, 1 << 16)) {
        first_argument = FirstArgument(content);
      }
    }
    info.name = ProcessName(stat.comm, first_argument);
    processes.push_back(std::move(info));
  }
  return processes;
}

}  // namespace nuvra
