#include "logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "file_util.h"
#include "paths.h"
#include "system_log.h"

namespace nuvra {

LogArg::LogArg(const std::vector<std::string>& list) {
  text_.push_back('[');
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text_ += ' ';
    text_ += list[i];
  }
  text_ += ']';
}

std::string LineText(std::initializer_list<LogArg> operands) {
  std::string text;
  bool first = true;
  for (const LogArg& operand : operands) {
    if (!first) text += ' ';
    text += operand.text();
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
        text += (next++)->text();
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
      text += extra->text();
    }
    text += ')';
  }
  return text;
}

std::string FormatEntry(std::string_view prefix, int flags, const std::tm& when,
                        SourcePosition where, std::string_view message) {
  std::string entry(prefix);
  char stamp[64];
  if (flags & Logger::kDate) {
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d ", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday);
    entry += stamp;
  }
  if (flags & Logger::kTime) {
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", when.tm_hour,
                  when.tm_min, when.tm_sec);
    entry += stamp;
  }
  if (flags & Logger::kShortFile) {
    entry += BasePart(where.file);
    entry += ':';
    entry += std::to_string(where.line);
    entry += ": ";
  }
  entry += message;
  if (message.empty() || message.back() != '\n') entry += '\n';
  return entry;
}

void Logger::Println(std::initializer_list<LogArg> operands,
                     SourcePosition where) {
  Output(LineText(operands), where);
}

void Logger::Printf(std::string_view format,
                    std::initializer_list<LogArg> operands,
                    SourcePosition where) {
  Output(FormatText(format, operands), where);
}

void Logger::Output(std::string_view message, SourcePosition where) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::lock_guard<std::mutex> lock(mutex_);
  FollowPath();
  std::string entry = FormatEntry(prefix_, flags_, local, where, message);
  if (start_on_new_line_) {
    entry.insert(entry.begin(), '\n');
    start_on_new_line_ = false;
  }
  WriteAll(fd_, entry);
}

void Logger::FollowPath() {
  if (path_.empty()) return;
  struct stat open_file, at_path;
  if (::fstat(fd_, &open_file) == 0 && open_file.st_nlink > 0 &&
      ::stat(path_.c_str(), &at_path) == 0 &&
      open_file.st_dev == at_path.st_dev &&
      open_file.st_ino == at_path.st_ino) {
    return;
  }
  // Removed, or replaced by a new file. Should the path not open now, the
  // old file is better than none.
  OpenResult reopened = OpenLogFile(path_, 0666);
  if (reopened.error) return;
  file_ = std::move(reopened.fd);
  fd_ = file_.get();
}

void Logger::SetFlags(int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  flags_ = flags;
}

OpenResult OpenLogFile(const std::string& path, mode_t mode) {
  return OpenFile(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, mode);
}

Logger& StandardLogger() {
  static Logger standard(STDERR_FILENO, "", Logger::kDate | Logger::kTime);
  return standard;
}

namespace {

constexpr off_t kLogSizeLimit = 1048576;

}  // namespace

InitLogResult InitLog(const std::string& logFile, const std::string& title,
                      int flag) {
  std::string logFilePath = JoinPath({userDataPath, logFile});
  // Folder creation, the size check and the removal may fail quietly: only
  // whether the file opens decides.
  static_cast<void>(MakeFolders(DirPart(logFilePath), 0777));
  struct stat info;
  if (::stat(logFilePath.c_str(), &info) == 0 && info.st_size > kLogSizeLimit) {
    ::unlink(logFilePath.c_str());
  }
  OpenResult file = OpenLogFile(logFilePath, 0666);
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
  return {std::make_unique<Logger>(std::move(file.fd), followed, title, flag,
                                   EndsWithoutNewline(logFilePath)),
          Error()};
}

Error InitLogger() {
  InitLogResult result =
      InitLog("NUVRAappLog/launcher.log", "[NUVRAVIDADOVE]",
              Logger::kDate | Logger::kTime | Logger::kShortFile);
  Log = result.logger.release();
  return result.error;
}

}  // namespace nuvra
