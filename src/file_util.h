// The few file-system operations the launcher needs, as thin wrappers over
// POSIX that report failures as Error values. Every descriptor is opened
// close-on-exec and numbered 3 or above, so that neither a started process
// nor the standard streams can ever end up with one of them by accident.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "unique_fd.h"

namespace nuvra {

struct OpenResult {
  UniqueFd fd;  // none when `error` is set
  Error error;
};

// Makes `fd` close-on-exec and numbered 3 or above, moving it (and closing
// the original) when it is 0-2, as after a start with a standard stream
// closed: writes meant for standard error then never land in it. Returns
// the descriptor, or -1 with errno set (`fd` closed).
int KeepOffStandardStreams(int fd);

// open(2) with O_CLOEXEC added; the descriptor is always >= 3. The open
// itself never blocks: a FIFO opened for writing with no reader fails ("a
// FIFO with no reader"); one opened for reading succeeds, whoever writes.
// The descriptor then has `flags` as asked (blocking unless O_NONBLOCK).
OpenResult OpenFile(const std::string& path, int flags, mode_t mode = 0);

// Opens for writing only, appending, creating the file with `mode` (before
// the file-creation mask) when it is missing. A FIFO with a reader will do.
OpenResult OpenForAppend(const std::string& path, mode_t mode);

struct ReadResult {
  std::string content;  // what was read; nothing when `error` is set
  Error error;
};

// Reads the whole of the regular file at `path`, at most `size_limit`
// bytes. Anything else fails at once, without a read that could block or
// never end: a FIFO, a device (/dev/zero), a socket ("not a regular file: a
// FIFO"), a folder ("is a directory"), and a file larger than the limit
// however it got so (a sparse file of a terabyte, or one that grows while
// it is read: "larger than N bytes").
ReadResult ReadRegularFile(const std::string& path, size_t size_limit);

// A file as the file system identifies it, whatever path leads to it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names (stat(2), links followed); nothing
// when it can't be read.
std::optional<FileIdentity> IdentityAt(const std::string& path);

// mkdir -p with `mode` for each folder it creates. Returns the first failure.
Error MakeFolders(const std::string& path, mode_t mode);

// Writes all of `data`, retrying short writes and EINTR. Returns how many
// bytes were written: fewer than asked when a write failed (a full disk, a
// full non-blocking FIFO), and the rest is dropped, as every caller (the
// loggers, the start-up line) would only drop it.
size_t WriteAll(int fd, std::string_view data);

}  // namespace nuvra
