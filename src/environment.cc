/*
 * Reads single variables and builds "NAME=value" lists, with opposite rules for a repeated name:
 * one function keeps the first entry, the other the last text.
 */
#include "environment.h"

#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace nuvra {

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  // A std::string can't be built from a null pointer; an unset variable and an empty one look
  // alike to the caller.
  return value == nullptr ? std::string() : std::string(value);
}

std::string EnvEntry(std::string_view name, std::string_view value) {
  std::string entry;
  entry.reserve(name.size() + 1 + value.size());
  entry.append(name).append("=").append(value);
  return entry;
}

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
  // The views point into `environ`, not `copy`, whose strings may move as it grows.
  std::unordered_set<std::string_view> seen;
  for (const std::string& entry : environ) {
    std::string_view name;
    // An entry without "=" skips the insert, so repeats of it all stay.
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
    // For A=1, B=2, A=3 the second A finds index 0, giving A=3, B=2.
    auto [it, inserted] = place.emplace(name, merged.size());
    if (inserted) {
      merged.push_back(entry);
    } else {
      merged[it->second] = entry;
    }
  }
  return merged;
}

}  // namespace nuvra
