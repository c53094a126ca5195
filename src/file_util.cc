#include "file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace nuvra {

int KeepOffStandardStreams(int fd) {
  if (fd > 2) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) return fd;
  } else {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved >= 0) {
      ::close(fd);
      return moved;
    }
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

OpenResult OpenFile(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) fd = KeepOffStandardStreams(fd);
  if (fd < 0) return {-1, PosixError("open " + path, errno)};
  return {fd, Error()};
}

OpenResult OpenForAppend(const std::string& path, mode_t mode) {
  return OpenFile(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

ReadResult ReadWholeFile(const std::string& path) {
  ReadResult result;
  OpenResult file = OpenFile(path, O_RDONLY);
  if (file.error) {
    result.error = file.error;
    return result;
  }
  struct stat info;
  if (::fstat(file.fd, &info) == 0 && info.st_size > 0) {
    result.content.reserve(static_cast<size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = PosixError("read " + path, errno);
      break;
    }
    if (n == 0) break;
    result.content.append(buffer, static_cast<size_t>(n));
  }
  ::close(file.fd);
  return result;
}

Error MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return Error();
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Error();
    return PosixError("mkdir " + path, ENOTDIR);
  }
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    Error parent = MakeFolders(path.substr(0, slash), mode);
    if (parent) return parent;
  }
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return PosixError("mkdir " + path, errno);
  }
  return Error();
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace nuvra
