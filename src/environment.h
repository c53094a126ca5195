// Environment entries ("NAME=value") and the process's own variables.
//
// Thread-safe: the functions keep no state (EnvValue reads the process
// environment, which the launcher never changes).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

// The value of the environment variable `name`, or the empty text when it
// is unset.
std::string EnvValue(const char* name);

// "NAME=value".
std::string EnvEntry(std::string_view name, std::string_view value);

// A copy of `environ` in its order, keeping only the first occurrence of
// each name. Entries without "=" are kept as they are.
std::vector<std::string> CopyEnvironFirstWins(
    const std::vector<std::string>& environ);

// `env` with repeated names merged: each name keeps the place of its first
// occurrence and the text of its last. Names compare exactly; entries
// without "=" pass unchanged.
std::vector<std::string> MergeEnvLastWins(const std::vector<std::string>& env);

}  // namespace nuvra
