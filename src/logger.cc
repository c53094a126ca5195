#include "logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "file_util.h"
#include "paths.h"
#include "system_log.h"

namespace nuvra {

void LogArg::AppendTo(std::string& out) const {
  if (list_ == nullptr) {
    out += text_;
    return;
  }
  out += '[';
  for (size_t i = 0; i < list_->size(); ++i) {
    if (i > 0) out += ' ';
    out += (*list_)[i];
  }
  out += ']';
}

std::string LineText(std::initializer_list<LogArg> operands) {
  std::string text;
  bool first = true;
  for (const LogArg& operand : operands) {
    if (!first) text += ' ';
    operand.AppendTo(text);
    first = false;
  }
  return text;
}

std::string FormatText(std::string_view format,
                       std::initializer_list<LogArg> operands) {
  std::string text;
  const LogArg* next = operands.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      text += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      text += '%';
    } else if (verb == 's' || verb == 'd' || verb == 'v') {
      if (next == operands.end()) {
        text += "%!";
        text += verb;
        text += "(MISSING)";
      } else {
        (next++)->AppendTo(text);
      }
    } else {
      text += '%';
      text += verb;
    }
  }
  if (next != operands.end()) {
    text += "%!(EXTRA ";
    for (const LogArg* extra = next; extra != operands.end(); ++extra) {
      if (extra != next) text += ", ";
      extra->AppendTo(text);
    }
    text += ')';
  }
  return text;
}

size_t FormatHeader(char* out, size_t size, std::string_view prefix, int flags,
                    const std::tm& when, SourcePosition where) {
  size_t length = 0;
  auto append = [&](const char* format, auto... values) {
    if (length + 1 >= size) return;
    int n = std::snprintf(out + length, size - length, format, values...);
    if (n > 0) length = std::min(size - 1, length + static_cast<size_t>(n));
  };
  out[0] = '\0';
  append("%.*s", static_cast<int>(prefix.size()), prefix.data());
  if (flags & Logger::kDate) {
    append("%04d/%02d/%02d ", when.tm_year + 1900, when.tm_mon + 1,
           when.tm_mday);
  }
  if (flags & Logger::kTime) {
    append("%02d:%02d:%02d ", when.tm_hour, when.tm_min, when.tm_sec);
  }
  if (flags & Logger::kShortFile) {
    // The source file's base name: __FILE__ never ends in a slash.
    std::string_view file = where.file;
    file.remove_prefix(file.rfind('/') + 1);
    append("%.*s:%d: ", static_cast<int>(file.size()), file.data(), where.line);
  }
  return length;
}

namespace {

// Room for a header: the prefix, the date, the time and the source position.
constexpr size_t kHeaderSize = 512;

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

}  // namespace

std::string FormatEntry(std::string_view prefix, int flags, const std::tm& when,
                        SourcePosition where, std::string_view message) {
  char header[kHeaderSize];
  std::string entry(
      header, FormatHeader(header, sizeof header, prefix, flags, when, where));
  entry += message;
  if (message.empty() || message.back() != '\n') entry += '\n';
  return entry;
}

Logger::Logger(OpenedLog log, std::string path, std::string prefix, int flags)
    : path_(std::move(path)),
      fd_(log.fd.get()),
      file_(std::move(log.fd)),
      identity_(log.identity),
      prefix_(std::move(prefix)),
      flags_(flags),
      start_on_new_line_(log.ends_without_newline) {}

template <typename Build>
void Logger::Emit(SourcePosition where, Build&& build) noexcept {
  const std::tm when = LocalNow();
  try {
    // A text, or a view of the caller's (Output): not copied again here.
    const auto message = build();
    std::lock_guard<std::mutex> lock(mutex_);
    FollowPath();
    Write(when, where, message);
  } catch (const std::exception& failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLoss(when, where, failure.what());
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteLoss(when, where, "an unknown exception");
  }
}

void Logger::Println(std::initializer_list<LogArg> operands,
                     SourcePosition where) noexcept {
  Emit(where, [&] { return LineText(operands); });
}

void Logger::Printf(std::string_view format,
                    std::initializer_list<LogArg> operands,
                    SourcePosition where) noexcept {
  Emit(where, [&] { return FormatText(format, operands); });
}

void Logger::Output(std::string_view message, SourcePosition where) noexcept {
  Emit(where, [&] { return message; });
}

std::string Logger::Prepare(std::string_view message, SourcePosition where) {
  const std::tm when = LocalNow();
  std::lock_guard<std::mutex> lock(mutex_);
  return FormatEntry(prefix_, flags_, when, where, message);
}

void Logger::Write(const std::tm& when, SourcePosition where,
                   std::string_view message) {
  std::string entry = FormatEntry(prefix_, flags_, when, where, message);
  if (start_on_new_line_) entry.insert(entry.begin(), '\n');
  const size_t written = WriteAll(fd_, entry);
  // Nothing written leaves the file as it was; a part ends in mid-line.
  if (written > 0) start_on_new_line_ = written < entry.size();
}

void Logger::WriteLoss(const std::tm& when, SourcePosition where,
                       const char* reason) noexcept {
  char entry[kHeaderSize + 256];
  size_t length = 0;
  if (start_on_new_line_) entry[length++] = '\n';
  length +=
      FormatHeader(entry + length, kHeaderSize, prefix_, flags_, when, where);
  int n = std::snprintf(entry + length, sizeof entry - length,
                        "a log entry could not be built: %s\n", reason);
  if (n > 0)
    length = std::min(sizeof entry - 1, length + static_cast<size_t>(n));
  const size_t written = WriteAll(fd_, std::string_view(entry, length));
  if (written > 0) start_on_new_line_ = written < length;
}

void Logger::FollowPath() {
  if (path_.empty()) return;
  struct stat at_path;
  // The open file can't be removed and its inode reused while it is open:
  // the same identity at the path is the same file.
  if (::stat(path_.c_str(), &at_path) == 0 &&
      FileIdentity{at_path.st_dev, at_path.st_ino} == identity_) {
    return;
  }
  // Removed, or replaced by a new file. Should the path not open now, the
  // old file is better than none.
  OpenedLog reopened = OpenLogFile(path_);
  if (reopened.error) return;
  file_ = std::move(reopened.fd);
  fd_ = file_.get();
  identity_ = reopened.identity;
  start_on_new_line_ = reopened.ends_without_newline;
}

void Logger::SetFlags(int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  flags_ = flags;
}

namespace {

constexpr off_t kLogSizeLimit = 1048576;
constexpr mode_t kLogMode = 0666;

// A log file opened, and what fstat said of it.
struct OpenedFile {
  OpenResult file;
  struct stat info;
  bool info_read = false;
};

// Opened for reading too, where the file allows it, so that its last byte
// can be read from the same descriptor: a regular file in one open. Anything
// else (a FIFO, which read access would turn into its own reader) and a file
// that can't be read are opened for writing only.
OpenedFile OpenForLogging(const std::string& path) {
  constexpr int kAppend = O_APPEND | O_CREAT | O_NONBLOCK;
  OpenedFile opened;
  opened.file = OpenFile(path, O_RDWR | kAppend, kLogMode);
  opened.info_read =
      !opened.file.error && ::fstat(opened.file.fd.get(), &opened.info) == 0;
  if (opened.info_read && S_ISREG(opened.info.st_mode)) return opened;
  // Closed first: open for reading, a FIFO would have its reader in us.
  opened.file.fd.reset();
  opened.file = OpenFile(path, O_WRONLY | kAppend, kLogMode);
  opened.info_read =
      !opened.file.error && ::fstat(opened.file.fd.get(), &opened.info) == 0;
  return opened;
}

}  // namespace

OpenedLog OpenLogFile(const std::string& path, off_t size_limit) {
  OpenedLog log;
  for (bool removed = false;;) {
    OpenedFile opened = OpenForLogging(path);
    if (opened.file.error) {
      log.error = opened.file.error;
      return log;
    }
    log.fd = std::move(opened.file.fd);
    if (!opened.info_read) return log;
    const struct stat& info = opened.info;
    log.identity = {info.st_dev, info.st_ino};
    if (!S_ISREG(info.st_mode) || info.st_size == 0) return log;
    // A failed removal is ignored: the file is appended to all the same.
    if (size_limit > 0 && info.st_size > size_limit && !removed &&
        ::unlink(path.c_str()) == 0) {
      removed = true;
      continue;
    }
    char last;
    log.ends_without_newline =
        ::pread(log.fd.get(), &last, 1, info.st_size - 1) == 1 && last != '\n';
    return log;
  }
}

Logger& StandardLogger() {
  static Logger standard(STDERR_FILENO, "", Logger::kDate | Logger::kTime);
  return standard;
}

InitLogResult InitLog(const std::string& logFile, const std::string& title,
                      int flag) {
  std::string logFilePath = JoinPath({userDataPath, logFile});
  // Folder creation, the size check and the removal may fail quietly: only
  // whether the file opens decides.
  static_cast<void>(MakeFolders(DirPart(logFilePath), 0777));
  OpenedLog file = OpenLogFile(logFilePath, kLogSizeLimit);
  if (file.error) {
    StandardLogger().Println({"open log file error", file.error});
    ReportToSystemLog(LineText({"open log file error", file.error}));
    return {nullptr, file.error};
  }
  StandardLogger().SetFlags(Logger::kDate | Logger::kShortFile);
  // Followed by an absolute path: the first stage runs the toolkit in
  // another folder (see EnterToolkitFolder).
  std::string followed = logFilePath;
  if (!followed.starts_with('/')) {
    std::string here = CurrentFolder();
    if (!here.empty()) followed = JoinPath({here, followed});
  }
  return {std::make_unique<Logger>(std::move(file), followed, title, flag),
          Error()};
}

Error InitLogger() {
  InitLogResult result =
      InitLog(JoinPath({kLogFolder, "launcher.log"}), "[NUVRAVIDADOVE]",
              Logger::kDate | Logger::kTime | Logger::kShortFile);
  Log = result.logger.release();
  return result.error;
}

}  // namespace nuvra
