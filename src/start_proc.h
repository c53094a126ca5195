// Starting a launcher process (the daemon stage) with a given environment.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "error.h"

namespace nuvra {

struct ProcHandle {
  pid_t pid = -1;  // set after a successful start
};

struct StartResult {
  ProcHandle handle;  // returned on failure too
  Error error;
};

// Starts args[0] (used as given, no search) with all of `args` and `env`
// merged (MergeEnvLastWins), the null device on its three standard
// streams, and returns at once.
StartResult startProc(const std::vector<std::string>& args,
                      const std::vector<std::string>& env);

}  // namespace nuvra
