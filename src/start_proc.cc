#include "start_proc.h"

#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "subprocess.h"

namespace nuvra {
namespace {

// The name of an "NAME=value" entry; false for an entry without "=".
bool EntryName(const std::string& entry, std::string_view* name) {
  size_t equals = entry.find('=');
  if (equals == std::string::npos) return false;
  *name = std::string_view(entry).substr(0, equals);
  return true;
}

}  // namespace

std::vector<std::string> CopyEnvironFirstWins(
    const std::vector<std::string>& environ) {
  std::vector<std::string> copy;
  std::unordered_set<std::string_view> seen;
  for (const std::string& entry : environ) {
    std::string_view name;
    if (EntryName(entry, &name) && !seen.insert(name).second) continue;
    copy.push_back(entry);
  }
  return copy;
}

std::vector<std::string> MergeEnvLastWins(const std::vector<std::string>& env) {
  std::vector<std::string> merged;
  // Each name's index in `merged`.
  std::unordered_map<std::string_view, size_t> place;
  for (const std::string& entry : env) {
    std::string_view name;
    if (!EntryName(entry, &name)) {
      merged.push_back(entry);
      continue;
    }
    auto [it, inserted] = place.emplace(name, merged.size());
    if (inserted) {
      merged.push_back(entry);
    } else {
      merged[it->second] = entry;
    }
  }
  return merged;
}

StartResult startProc(const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
  if (args.empty()) return {ProcHandle(), PosixError("fork/exec", EINVAL)};
  SpawnRequest request;
  request.path = args.front();
  request.argv = args;
  request.env = MergeEnvLastWins(env);
  SpawnResult started = Spawn(request);
  return {ProcHandle{started.pid}, started.error};
}

}  // namespace nuvra
