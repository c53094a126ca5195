// The few file-system operations the launcher needs, as thin wrappers over
// POSIX that report failures as Error values. Every descriptor is opened
// close-on-exec and numbered 3 or above, so that neither a started process
// nor the standard streams can ever end up with one of them by accident.
#pragma once

#include <sys/types.h>

#include <string>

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
  std::string content;  // what was read, possibly partial on error
  Error error;
};

// Reads the whole file. A FIFO that nobody has open for writing fails like
// a file that can't be opened ("a FIFO with no writer"); one with a writer
// is read to its end.
ReadResult ReadWholeFile(const std::string& path);

// Whether the regular file at `path` is not empty, does not end with a
// newline and was last changed two seconds ago or earlier (a line cut short by
// a full disk or a crash, not one another process is writing). False for
// anything else, and when it can't be read.
bool EndsWithoutNewline(const std::string& path);

// mkdir -p with `mode` for each folder it creates. Returns the first failure.
Error MakeFolders(const std::string& path, mode_t mode);

// Writes all of `data`, retrying short writes and EINTR; errors are ignored,
// as every caller (the loggers, the start-up line) would only drop them. On
// a non-blocking descriptor that is full, the rest is dropped.
void WriteAll(int fd, const std::string& data);

}  // namespace nuvra
