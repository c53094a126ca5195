#include "file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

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

// What a file that is not a regular file is, for its read error.
const char* FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "an unknown kind of file";
}

Error TooLarge(const std::string& path, size_t size_limit) {
  return Error::New("read " + path + ": larger than " +
                    std::to_string(size_limit) + " bytes");
}

}  // namespace

ReadResult ReadRegularFile(const std::string& path, size_t size_limit) {
  // Opened without blocking (a FIFO's open would wait for a writer), and
  // looked at before anything is read from it.
  OpenResult file = OpenFile(path, O_RDONLY | O_NONBLOCK);
  if (file.error) return {std::string(), file.error};
  const int fd = file.fd.get();
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    return {std::string(), PosixError("fstat " + path, errno)};
  }
  if (S_ISDIR(info.st_mode)) {
    return {std::string(), PosixError("read " + path, EISDIR)};
  }
  if (!S_ISREG(info.st_mode)) {
    return {std::string(),
            Error::New("read " + path +
                       ": not a regular file: " + FileKind(info.st_mode))};
  }
  if (static_cast<uintmax_t>(info.st_size) > size_limit) {
    return {std::string(), TooLarge(path, size_limit)};
  }
  // One read of the size there is, asking one byte more. A short read that
  // has brought exactly what fstat counted is the end of the file (the usual
  // case: one read). Any other short read is not: a file that shrank or grew
  // meanwhile, or one whose size says nothing (/proc's files count 0), is
  // read on until a read returns nothing, to one byte past the limit at
  // most. A regular file's reads never block, whatever the descriptor's
  // flags.
  const size_t counted = static_cast<size_t>(info.st_size);
  std::string content(counted + 1, '\0');
  size_t done = 0;
  for (;;) {
    ssize_t n = ::read(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {std::string(), PosixError("read " + path, errno)};
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (done > size_limit) return {std::string(), TooLarge(path, size_limit)};
    if (done < content.size()) {
      if (done == counted) break;
      continue;
    }
    content.resize(std::min(size_limit + 1, content.size() * 2));
  }
  content.resize(done);
  return {std::move(content), Error()};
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

size_t WriteAll(int fd, std::string_view data) {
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
