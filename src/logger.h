// Line-oriented loggers: the launcher log `Log` and the standard logger on
// standard error.
//
// A message is built in full (prefix, header, text, newline) and handed to
// the kernel in one write under the logger's lock, on a descriptor opened
// with O_APPEND, so lines of the two launcher processes sharing a file never
// interleave within a line.
#pragma once

#include <charconv>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error.h"
#include "file_util.h"
#include "unique_fd.h"

namespace nuvra {

// Where a logging call stands in the source. Used as a default argument, it
// takes the caller's file and line (GCC and Clang evaluate these builtins at
// the call site; std::source_location needs a newer Clang with libstdc++).
struct SourcePosition {
  constexpr SourcePosition(const char* file = __builtin_FILE(),
                           int line = __builtin_LINE())
      : file(file), line(line) {}
  const char* file;
  int line;
};

// One operand of a message: texts as they are, integers in decimal, an
// error as its text ("<nil>" when absent), a list of texts as "[a b c]".
// Building one never allocates, so that a logging call can't throw before
// the logger is reached: a text or a list is referred to (it lives as long
// as the call's expression), an integer is written into the operand.
class LogArg {
 public:
  LogArg(std::string_view text) : text_(text) {}
  LogArg(const char* text) : text_(text == nullptr ? "" : text) {}
  LogArg(const std::string& text) : text_(text) {}
  template <typename Int>
  requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool> &&
           !std::is_same_v<Int, char>) LogArg(Int value)
      : text_(digits_,
              static_cast<size_t>(
                  std::to_chars(digits_, digits_ + sizeof digits_, value).ptr -
                  digits_)) {}
  LogArg(const Error& error)
      : text_(error ? std::string_view(error.text())
                    : std::string_view("<nil>")) {}
  LogArg(const std::vector<std::string>& list) : list_(&list) {}
  // The integer's text points into the operand itself.
  LogArg(const LogArg&) = delete;
  LogArg& operator=(const LogArg&) = delete;

  void AppendTo(std::string& out) const;

 private:
  std::string_view text_;
  const std::vector<std::string>* list_ = nullptr;
  char digits_[24];
};

// Line form: the operands' texts joined by single spaces.
std::string LineText(std::initializer_list<LogArg> operands);

// Format form: "%s", "%d" and "%v" each take the next operand's text, "%%"
// is a percent sign. A placeholder without an operand becomes "%!v(MISSING)"
// (its letter in place of v); operands left over are appended as
// "%!(EXTRA a, b)". Any other character after "%" is copied as written.
std::string FormatText(std::string_view format,
                       std::initializer_list<LogArg> operands);

// A log file opened for appending.
struct OpenedLog {
  UniqueFd fd;  // none when `error` is set
  FileIdentity identity;
  // A regular file whose last byte is not a newline: its last line was cut
  // short (a crash, a full disk), or another launcher is writing an entry
  // right now.
  bool ends_without_newline = false;
  Error error;
};

class Logger {
 public:
  enum Flag { kDate = 1, kTime = 2, kShortFile = 16 };

  // Writes to `fd`, which stays the caller's: it must stay open as long as
  // the logger writes.
  Logger(int fd, std::string prefix, int flags)
      : fd_(fd), prefix_(std::move(prefix)), flags_(flags) {}
  // Writes to the log file at `path`, opened as `log` (see OpenLogFile).
  // Another launcher process may remove or replace that file (the size
  // limit at its start-up): before each entry the logger checks, with one
  // stat of `path`, that its file is still the file there, and reopens the
  // path when it is not, so that every entry lands in the current file.
  Logger(OpenedLog log, std::string path, std::string prefix, int flags);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // None of these throws: an entry that can't be built (no memory for it)
  // is written as a short notice of its loss instead, with its header.
  void Println(std::initializer_list<LogArg> operands,
               SourcePosition where = SourcePosition()) noexcept;
  void Printf(std::string_view format,
              std::initializer_list<LogArg> operands = {},
              SourcePosition where = SourcePosition()) noexcept;
  // Writes an already built message.
  void Output(std::string_view message, SourcePosition where) noexcept;

  // The whole entry for `message`, header (of this moment) and newline
  // included, built now for a moment when nothing may be built (a signal
  // handler), which appends it to the file at path() with open(2) and
  // write(2), as it stands.
  std::string Prepare(std::string_view message,
                      SourcePosition where = SourcePosition());

  // The path the logger follows; empty when it writes to a caller's
  // descriptor. Set once, at construction.
  const std::string& path() const { return path_; }

  void SetFlags(int flags);

 private:
  // Builds the message with `build` and writes it as an entry.
  template <typename Build>
  void Emit(SourcePosition where, Build&& build) noexcept;
  // With a path: reopens it when file_ is no longer the file there.
  void FollowPath();
  // Builds the entry and writes it; the caller holds mutex_.
  void Write(const std::tm& when, SourcePosition where,
             std::string_view message);
  // Writes, without allocating, the header and a notice that the entry
  // could not be built: `reason`. The caller holds mutex_.
  void WriteLoss(const std::tm& when, SourcePosition where,
                 const char* reason) noexcept;

  const std::string path_;  // empty: fd_ only
  int fd_;                  // where entries go: file_'s, or the caller's
  UniqueFd file_;           // the followed file, when there is a path
  FileIdentity identity_;   // file_'s
  std::string prefix_;
  int flags_;
  // The next entry begins with a newline: the file's last line was cut
  // short when it was opened, or this logger's own last write was (a full
  // disk, a FIFO with less room than the entry).
  bool start_on_new_line_ = false;
  // Guards every member above but path_: an entry, a reopen of the path and
  // a change of flags each take it.
  std::mutex mutex_;
};

// Opens the launcher log at `path` for appending, creating it with mode
// 0666 (before the mask), and leaves the descriptor non-blocking: a FIFO
// whose reader has stopped reading never holds the launcher, and an entry
// that does not fit in it now is cut or dropped. With `size_limit` above 0,
// a regular file larger than that is removed first and a new one begins.
OpenedLog OpenLogFile(const std::string& path, off_t size_limit = 0);

// An entry's header: the prefix, then for `flags` the date and time `when`
// and the source position. Written to `out` (NUL-terminated, cut to `size`)
// without allocating; returns its length.
size_t FormatHeader(char* out, size_t size, std::string_view prefix, int flags,
                    const std::tm& when, SourcePosition where);

// The whole entry as written: prefix, header for `flags` at local time
// `when`, the message, and a newline unless the message ends with one.
std::string FormatEntry(std::string_view prefix, int flags, const std::tm& when,
                        SourcePosition where, std::string_view message);

// The process's standard logger: standard error, no prefix, date and time.
Logger& StandardLogger();

// The launcher log; set during start-up by InitLogger and never freed.
inline Logger* Log = nullptr;

struct InitLogResult {
  std::unique_ptr<Logger> logger;  // null when `error` is set
  Error error;
};

// Opens `logFile` (relative to userDataPath) for the launcher log: creates
// its folder, removes the file first when it is larger than 1,048,576 bytes,
// opens it for appending (OpenLogFile); the logger follows that path (see
// Logger) and starts on a new line when the file does not end with one. On
// failure writes "open log file error" and the error to the standard logger
// and to the system log, and returns the error; the caller ends the
// process. On success the standard logger's flags become date and short file.
InitLogResult InitLog(const std::string& logFile, const std::string& title,
                      int flag);

// Sets `Log` for "NUVRAappLog/launcher.log" (kept until the process ends).
// Returns the open error, if any.
Error InitLogger();

}  // namespace nuvra
