#include "process_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "paths.h"

namespace nuvra {

std::string ProcessName(std::string_view short_name,
                        std::string_view long_name_source) {
  if (short_name.size() < kShortNameLimit) return std::string(short_name);
  if (long_name_source.empty()) return {};
  return BasePart(long_name_source);
}

std::string_view FirstArgument(std::string_view argument_record) {
  return argument_record.substr(0, argument_record.find('\0'));
}

std::string_view ExecutableFromLink(std::string_view link_target) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (link_target.ends_with(kDeleted))
    link_target.remove_suffix(kDeleted.size());
  return link_target;
}

ProcessTable ProcessTable::Read() {
  return ProcessTable(SystemProcessReader());
}

ProcessTable::ProcessTable(std::unique_ptr<ProcessReader> reader)
    : reader_(std::move(reader)), entries_(reader_->ReadAll()) {}

std::string ProcessTable::Name(const ProcessEntry& entry) {
  if (entry.short_name.size() < kShortNameLimit) return entry.short_name;
  std::string naming_path = reader_->NamingPath(entry.pid);
  if (!naming_path.empty()) return ProcessName(entry.short_name, naming_path);
  return ProcessName(entry.short_name, FirstArgument(entry.pid));
}

std::string ProcessTable::FirstArgument(pid_t pid) {
  if (pid != first_argument_pid_) {
    first_argument_ = reader_->ReadFirstArgument(pid);
    first_argument_pid_ = pid;
  }
  return first_argument_;
}

std::optional<FileIdentity> ProcessTable::Executable(pid_t pid) {
  return reader_->Executable(pid);
}

std::optional<uid_t> ProcessTable::RealUserId(pid_t pid) {
  return reader_->RealUserId(pid);
}

bool ProcessTable::Ending(pid_t pid) {
  std::optional<ProcessEntry> now = reader_->ReadEntry(pid);
  return !now || now->zombie || now->exiting;
}

ProcessTable::PidHolder ProcessTable::WhoHasPid(const ProcessEntry& listed) {
  std::optional<ProcessEntry> now = reader_->ReadEntry(listed.pid);
  if (!now) return PidHolder::kNone;
  const bool same = now->start_time == listed.start_time &&
                    now->ppid == listed.ppid &&
                    now->short_name == listed.short_name;
  return same ? PidHolder::kListed : PidHolder::kAnother;
}

namespace {

// Parses all of `text` as a number of type T.
template <typename T>
bool ParseNumber(std::string_view text, T* value) {
  const char* end = text.data() + text.size();
  auto [stop, err] = std::from_chars(text.data(), end, *value);
  return err == std::errc() && stop == end && !text.empty();
}

// A process's name in its stat record: 15 bytes; a kernel thread's, 63.
constexpr size_t kLongestName = 63;

// Where the name that opens at `open` ends: at the line's last ")", since
// none of the fields after it holds one. A name is at most kLongestName
// bytes, so the search walks only that reach, with memchr; past it, a ")"
// makes the line no record at all.
size_t NameEnd(std::string_view line, size_t open) {
  if (open == std::string_view::npos) return std::string_view::npos;
  std::string_view reach = line.substr(0, open + kLongestName + 2);
  if (line.find(')', reach.size()) != std::string_view::npos) {
    return std::string_view::npos;
  }
  size_t close = std::string_view::npos;
  for (size_t at = reach.find(')', open); at != std::string_view::npos;
       at = reach.find(')', at + 1)) {
    close = at;
  }
  return close;
}

// Spaces, tabs and new lines; and the other control characters, which no
// field holds.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The next blank-separated field of `rest`, taken off it; empty at the end.
// NOTE: a plain loop: every process's record goes through here 22 times,
// and find_first_of with a set of blanks searches the set once per
// character.
std::string_view NextField(std::string_view* rest) {
  const char* next = rest->data();
  const char* const end = next + rest->size();
  while (next != end && IsBlank(*next)) ++next;
  const char* const start = next;
  while (next != end && !IsBlank(*next)) ++next;
  *rest = std::string_view(next, static_cast<size_t>(end - next));
  return std::string_view(start, static_cast<size_t>(next - start));
}

}  // namespace

StatRecord ParseProcStat(std::string_view line) {
  size_t open = line.find('(');
  size_t close = NameEnd(line, open);
  if (open == std::string_view::npos || close == std::string_view::npos ||
      close < open) {
    return {};
  }
  StatRecord record;
  record.comm = std::string(line.substr(open + 1, close - open - 1));
  // After ") " come the state (one character) and the parent pid.
  std::string_view rest = line.substr(close + 1);
  std::string_view state = NextField(&rest);
  if (state.size() != 1) return {};
  record.state = state[0];
  if (!ParseNumber(NextField(&rest), &record.ppid)) return {};
  // Fields 5 to 9 (the flags); the four before them this reader has no use
  // for. Some of them may be negative.
  for (int field_number = 5; field_number <= 9; ++field_number) {
    std::string_view field = NextField(&rest);
    if (field.empty()) break;
    long long ignored;
    if (!(field_number == 9 ? ParseNumber(field, &record.flags)
                            : ParseNumber(field, &ignored))) {
      return {};
    }
  }
  // Fields 10 to 21 are only passed over: every process is parsed, so this
  // is the costly part of a pass over the whole table.
  for (int field_number = 10; field_number <= 21; ++field_number) {
    if (NextField(&rest).empty()) break;
  }
  if (std::string_view start_time = NextField(&rest);
      !start_time.empty() && !ParseNumber(start_time, &record.start_time)) {
    return {};
  }
  record.ok = true;
  return record;
}

std::optional<uid_t> ParseStatusRealUid(std::string_view status) {
  constexpr std::string_view kUidLabel = "Uid:";
  while (!status.empty()) {
    std::string_view line = status.substr(0, status.find('\n'));
    status.remove_prefix(std::min(line.size() + 1, status.size()));
    if (!line.starts_with(kUidLabel)) continue;
    line.remove_prefix(kUidLabel.size());
    uid_t uid;
    if (!ParseNumber(NextField(&line), &uid)) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

ArgumentArea ParseArgumentArea(std::string_view area) {
  int argc = 0;
  if (area.size() <= sizeof argc) return {};
  std::memcpy(&argc, area.data(), sizeof argc);
  std::string_view rest = area.substr(sizeof argc);
  size_t path_end = rest.find('\0');
  if (path_end == std::string_view::npos) return {};
  ArgumentArea parsed;
  parsed.executable_path = rest.substr(0, path_end);
  if (argc > 0) {
    rest.remove_prefix(path_end);
    size_t first = rest.find_first_not_of('\0');
    if (first == std::string_view::npos) return {};
    parsed.first_argument = FirstArgument(rest.substr(first));
  }
  parsed.ok = true;
  return parsed;
}

}  // namespace nuvra
