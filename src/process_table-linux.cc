// Linux process reader: /proc/PID/stat for the short name, the parent, the
// state and the flags of every process; /proc/PID/status, /proc/PID/exe and
// /proc/PID/cmdline for the few that need them.
#include "process_table-linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "unique_fd.h"

namespace nuvra {
namespace {

// Reads the file `path` below `dir_fd` into `content`, in one read call when
// it fits the buffer (a /proc file is made whole at the first read). Stops
// after `stop` is found or at `limit` bytes. False when it can't be opened
// (the process is gone).
bool ReadProcFile(int dir_fd, const char* path, std::string* content,
                  size_t limit, char stop = '\n') {
  UniqueFd fd(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  content->clear();
  char buffer[4096];
  while (content->size() < limit) {
    ssize_t n = ::read(fd.get(), buffer,
                       std::min(sizeof buffer, limit - content->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content->append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buffer ||
        std::memchr(buffer, stop, static_cast<size_t>(n)) != nullptr) {
      break;
    }
  }
  return true;
}

bool ParsePid(const char* text, pid_t* pid) {
  const char* end = text + std::strlen(text);
  auto [stop, err] = std::from_chars(text, end, *pid);
  return err == std::errc() && stop == end && *pid > 0;
}

// A process's entry from its stat record; an unreadable record gives the
// pid alone.
ProcessEntry EntryOf(pid_t pid, StatRecord stat) {
  ProcessEntry entry;
  entry.pid = pid;
  if (!stat.ok) return entry;
  entry.ppid = stat.ppid;
  entry.short_name = std::move(stat.comm);
  entry.zombie = stat.state == 'Z' || stat.state == 'X';
  entry.exiting = (stat.flags & kProcessExitingFlag) != 0;
  entry.start_time = stat.start_time;
  return entry;
}

class ProcFolder : public ProcessReader {
 public:
  explicit ProcFolder(std::string folder) : folder_(std::move(folder)) {}

  std::vector<ProcessEntry> ReadAll() override;
  std::string NamingPath(pid_t pid) override;
  std::string ReadFirstArgument(pid_t pid) override;
  std::optional<FileIdentity> Executable(pid_t pid) override;
  std::optional<uid_t> RealUserId(pid_t pid) override;
  std::optional<ProcessEntry> ReadEntry(pid_t pid) override;

 private:
  std::string Path(pid_t pid, const char* file) const {
    return folder_ + "/" + std::to_string(pid) + "/" + file;
  }

  std::string folder_;  // "/proc"
  std::string buffer_;  // reused by the reads of single processes
};

std::vector<ProcessEntry> ProcFolder::ReadAll() {
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir(folder_.c_str());
  if (proc == nullptr) return entries;
  std::vector<pid_t> pids;
  while (struct dirent* entry = ::readdir(proc)) {
    pid_t pid;
    if (ParsePid(entry->d_name, &pid)) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());

  const int proc_fd = ::dirfd(proc);
  std::string content;
  char path[32];
  entries.reserve(pids.size());
  for (pid_t pid : pids) {
    std::snprintf(path, sizeof path, "%d/stat", pid);
    if (!ReadProcFile(proc_fd, path, &content, 1 << 16)) continue;  // gone
    entries.push_back(EntryOf(pid, ParseProcStat(content)));
  }
  ::closedir(proc);
  return entries;
}

std::string ProcFolder::NamingPath(pid_t pid) {
  std::string& link = buffer_;
  link.resize(4096);
  ssize_t n = ::readlink(Path(pid, "exe").c_str(), link.data(), link.size());
  if (n <= 0 || static_cast<size_t>(n) >= link.size()) return {};
  link.resize(static_cast<size_t>(n));
  return std::string(ExecutableFromLink(link));
}

std::string ProcFolder::ReadFirstArgument(pid_t pid) {
  std::string& content = buffer_;
  // An argument is at most 128 KiB (MAX_ARG_STRLEN); the read stops at the
  // first NUL.
  if (!ReadProcFile(AT_FDCWD, Path(pid, "cmdline").c_str(), &content,
                    (128 << 10) + 1, '\0')) {
    return {};
  }
  return std::string(FirstArgument(content));
}

std::optional<FileIdentity> ProcFolder::Executable(pid_t pid) {
  return IdentityAt(Path(pid, "exe"));
}

std::optional<uid_t> ProcFolder::RealUserId(pid_t pid) {
  if (!ReadProcFile(AT_FDCWD, Path(pid, "status").c_str(), &buffer_, 1 << 16,
                    '\0')) {
    return std::nullopt;
  }
  return ParseStatusRealUid(buffer_);
}

std::optional<ProcessEntry> ProcFolder::ReadEntry(pid_t pid) {
  if (!ReadProcFile(AT_FDCWD, Path(pid, "stat").c_str(), &buffer_, 1 << 16))
    return std::nullopt;  // gone
  StatRecord stat = ParseProcStat(buffer_);
  if (!stat.ok) return std::nullopt;
  return EntryOf(pid, std::move(stat));
}

}  // namespace

std::unique_ptr<ProcessReader> ProcFolderReader(std::string folder) {
  return std::make_unique<ProcFolder>(std::move(folder));
}

std::unique_ptr<ProcessReader> SystemProcessReader() {
  return ProcFolderReader("/proc");
}

}  // namespace nuvra
