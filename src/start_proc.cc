/*
 * Merges the environment, then hands the command to Spawn and repacks its result.
 */
#include "start_proc.h"

#include <cerrno>

#include "environment.h"
#include "subprocess.h"

namespace nuvra {

StartResult startProc(const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
  // Must precede args.front(), which is undefined on an empty vector.
  if (args.empty()) return {ProcHandle(), PosixError("fork/exec", EINVAL)};
  SpawnRequest request;
  request.path = args.front();
  request.argv = args;
  request.env = MergeEnvLastWins(env);
  SpawnResult started = Spawn(request);
  return {ProcHandle{started.pid}, started.error};
}

}  // namespace nuvra
