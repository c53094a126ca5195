// Linux process table: /proc/PID/stat for the short name and the parent of
// every process; /proc/PID/exe and /proc/PID/cmdline for the few that need
// them.
#include "process_table-linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace nuvra {

struct ProcessTable::Reader {
  std::string folder;  // "/proc"
  std::string buffer;  // reused by the reads of single processes
  std::string Path(pid_t pid, const char* file) const {
    return folder + "/" + std::to_string(pid) + "/" + file;
  }
};

namespace {

// Reads the file `path` below `dir_fd` into `content`, in one read call when
// it fits the buffer (a /proc file is made whole at the first read). Stops
// after `stop` is found or at `limit` bytes. False when it can't be opened
// (the process is gone).
bool ReadProcFile(int dir_fd, const char* path, std::string* content,
                  size_t limit, char stop = '\n') {
  int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content->clear();
  char buffer[4096];
  while (content->size() < limit) {
    ssize_t n =
        ::read(fd, buffer, std::min(sizeof buffer, limit - content->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content->append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buffer ||
        std::memchr(buffer, stop, static_cast<size_t>(n)) != nullptr) {
      break;
    }
  }
  ::close(fd);
  return true;
}

bool ParsePid(const char* text, pid_t* pid) {
  const char* end = text + std::strlen(text);
  auto [stop, err] = std::from_chars(text, end, *pid);
  return err == std::errc() && stop == end && *pid > 0;
}

}  // namespace

ProcessTable::ProcessTable(std::unique_ptr<Reader> reader)
    : reader_(std::move(reader)) {}
ProcessTable::ProcessTable(ProcessTable&&) noexcept = default;
ProcessTable& ProcessTable::operator=(ProcessTable&&) noexcept = default;
ProcessTable::~ProcessTable() = default;

ProcessTable ProcessTable::Read() { return ReadProcFolder("/proc"); }

ProcessTable ReadProcFolder(std::string folder) {
  auto reader = std::make_unique<ProcessTable::Reader>();
  reader->folder = std::move(folder);
  ProcessTable table(std::move(reader));
  DIR* proc = ::opendir(table.reader_->folder.c_str());
  if (proc == nullptr) return table;
  std::vector<pid_t> pids;
  while (struct dirent* entry = ::readdir(proc)) {
    pid_t pid;
    if (ParsePid(entry->d_name, &pid)) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());

  const int proc_fd = ::dirfd(proc);
  std::string content;
  char path[32];
  table.entries_.reserve(pids.size());
  for (pid_t pid : pids) {
    std::snprintf(path, sizeof path, "%d/stat", pid);
    if (!ReadProcFile(proc_fd, path, &content, 1 << 16)) continue;  // gone
    StatRecord stat = ParseProcStat(content);
    table.entries_.push_back({pid, stat.ok ? stat.ppid : 0,
                              std::move(stat.comm), stat.state == 'Z'});
  }
  ::closedir(proc);
  return table;
}

std::string ProcessTable::Name(const ProcessEntry& entry) {
  if (entry.short_name.size() < kShortNameLimit) return entry.short_name;
  std::string& link = reader_->buffer;
  link.resize(4096);
  ssize_t n = ::readlink(reader_->Path(entry.pid, "exe").c_str(), link.data(),
                         link.size());
  if (n > 0 && static_cast<size_t>(n) < link.size()) {
    link.resize(static_cast<size_t>(n));
    return ProcessName(entry.short_name, ExecutableFromLink(link));
  }
  // Another user's process: its executable is hidden, its arguments are not.
  return ProcessName(entry.short_name, FirstArgument(entry.pid));
}

std::string ProcessTable::ReadFirstArgument(pid_t pid) {
  std::string& content = reader_->buffer;
  // An argument is at most 128 KiB (MAX_ARG_STRLEN); the read stops at the
  // first NUL.
  if (!ReadProcFile(AT_FDCWD, reader_->Path(pid, "cmdline").c_str(), &content,
                    (128 << 10) + 1, '\0')) {
    return {};
  }
  return std::string(nuvra::FirstArgument(content));
}

std::optional<FileIdentity> ProcessTable::Executable(pid_t pid) {
  struct stat info;
  if (::stat(reader_->Path(pid, "exe").c_str(), &info) != 0)
    return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace nuvra
