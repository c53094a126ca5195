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

namespace {

bool IsFifo(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

Error OpenError(const std::string& path, int errnum) {
  // What a non-blocking open of a FIFO for writing reports when nobody has
  // it open for reading.
  if (errnum == ENXIO && IsFifo(path)) {
    return Error::New("open " + path + ": a FIFO with no reader");
  }
  return PosixError("open " + path, errnum);
}

// Clears O_NONBLOCK on `fd`, whose status flags are `flags` but for that.
// Returns an errno value.
int ClearNonBlocking(int fd, int flags) {
  // F_SETFL takes the status flags alone (O_APPEND, O_NONBLOCK, ...) and
  // ignores the access mode and the open-time flags among them.
  return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? 0 : errno;
}

// The status flags of a descriptor opened for reading without blocking.
constexpr int kReadFlags = O_RDONLY;

}  // namespace

OpenResult OpenFile(const std::string& path, int flags, mode_t mode) {
  // Always without blocking: a FIFO would otherwise hold the open until a
  // peer opens its other end, maybe for ever. Afterwards the descriptor
  // gets the flags asked for.
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {UniqueFd(), OpenError(path, errno)};
  // Already close-on-exec: only a number below 3 needs moving.
  UniqueFd file(fd > 2 ? fd : KeepOffStandardStreams(fd));
  if (!file.valid()) return {UniqueFd(), OpenError(path, errno)};
  if ((flags & O_NONBLOCK) == 0) {
    if (int err = ClearNonBlocking(file.get(), flags); err != 0) {
      return {UniqueFd(), PosixError("fcntl " + path, err)};
    }
  }
  return {std::move(file), Error()};
}

OpenResult OpenForAppend(const std::string& path, mode_t mode) {
  return OpenFile(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

namespace {

// For a FIFO opened without blocking: whether anybody has it open for
// writing. A read then fails with EAGAIN (nothing written yet) or returns
// what was written; with no writer it returns 0 at once. What it read is
// kept in `content`.
Error CheckFifoWriter(int fd, const std::string& path, std::string* content) {
  char buffer[4096];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return Error::New("read " + path + ": a FIFO with no writer");
  if (n < 0 && errno != EAGAIN) return PosixError("read " + path, errno);
  if (n > 0) content->append(buffer, static_cast<size_t>(n));
  return Error();
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path) {
  ReadResult result;
  OpenResult file = OpenFile(path, O_RDONLY | O_NONBLOCK);
  if (file.error) {
    result.error = file.error;
    return result;
  }
  const int fd = file.fd.get();
  struct stat info;
  const bool fstat_ok = ::fstat(fd, &info) == 0;
  // A regular file never blocks a read, so its descriptor stays as it is.
  const bool regular = fstat_ok && S_ISREG(info.st_mode);
  if (fstat_ok && S_ISFIFO(info.st_mode)) {
    result.error = CheckFifoWriter(fd, path, &result.content);
  }
  if (!result.error && !regular) {
    if (int err = ClearNonBlocking(fd, kReadFlags); err != 0)
      result.error = PosixError("fcntl " + path, err);
  }
  if (result.error) return result;
  if (regular) {
    // One read of the size there is, asking one byte more: fewer than asked
    // is the end of the file, and only a file that grew meanwhile needs more.
    const size_t asked = static_cast<size_t>(info.st_size) + 1;
    result.content.resize(asked);
    ssize_t n;
    do {
      n = ::read(fd, result.content.data(), asked);
    } while (n < 0 && errno == EINTR);
    result.content.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (n < 0) result.error = PosixError("read " + path, errno);
    if (n < 0 || static_cast<size_t>(n) < asked) return result;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = PosixError("read " + path, errno);
      break;
    }
    if (n == 0) break;
    result.content.append(buffer, static_cast<size_t>(n));
  }
  return result;
}

std::optional<FileIdentity> IdentityAt(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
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

size_t WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace nuvra
