// Starting a launcher process (the daemon stage) with a given environment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "error.h"

namespace nuvra {

// A copy of `environ` in its order, keeping only the first occurrence of
// each name. Entries without "=" are kept as they are.
std::vector<std::string> CopyEnvironFirstWins(
    const std::vector<std::string>& environ);

// `env` with repeated names merged: each name keeps the place of its first
// occurrence and the text of its last. Names compare exactly; entries
// without "=" pass unchanged.
std::vector<std::string> MergeEnvLastWins(const std::vector<std::string>& env);

struct ProcHandle {
  pid_t pid = -1;  // set after a successful start
};

// Starts args[0] (used as given, no search) with all of `args` and the
// merged `env`, the null device on its three standard streams, and returns
// at once.
struct StartResult {
  ProcHandle handle;  // returned on failure too
  Error error;
};
StartResult startProc(const std::vector<std::string>& args,
                      const std::vector<std::string>& env);

}  // namespace nuvra
