#include "process_table.h"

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

StatRecord ParseProcStat(std::string_view line) {
  size_t open = line.find('(');
  size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos ||
      close < open) {
    return {};
  }
  StatRecord record;
  record.comm = std::string(line.substr(open + 1, close - open - 1));
  // After ") " come the state (one field) and the parent pid.
  std::string_view rest = line.substr(close + 1);
  size_t state = rest.find_first_not_of(' ');
  if (state == std::string_view::npos) return {};
  size_t gap = rest.find(' ', state);
  if (gap == std::string_view::npos || gap != state + 1) return {};
  record.state = rest[state];
  size_t ppid_start = rest.find_first_not_of(' ', gap);
  if (ppid_start == std::string_view::npos) return {};
  const char* begin = rest.data() + ppid_start;
  const char* end = rest.data() + rest.size();
  auto [stop, err] = std::from_chars(begin, end, record.ppid);
  if (err != std::errc() || (stop != end && *stop != ' ' && *stop != '\n')) {
    return {};
  }
  record.ok = true;
  return record;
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
