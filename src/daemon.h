// The rest of a launcher process's life after start-up: the stage choice,
// and for the daemon stage the run of the application process, the wait for
// it and the leftover clean-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nuvra {

// The run counter: 0 at process start, incremented by each Daemon::Run.
inline int64_t runIdx = 0;

class Daemon {
 public:
  // Chooses the stage from NUVRAVIDADOVE_DAEMON_IDX and runs it. The first
  // stage normally ends the process inside; the daemon stage returns once
  // the application has exited and the clean-up is done.
  void Run();

 private:
  void runVidadoveProcess();
};

Daemon NewDaemon();

// The application's arguments after its program name: the package folder,
// the launcher's own arguments after its program name, the extension
// folder, the opened file (when not empty) and the session identifier.
std::vector<std::string> VidadoveArguments(
    const std::string& packagePath, const std::vector<std::string>& own_args,
    const std::string& plugin_folder, const std::string& opened_file,
    const std::string& sessionID);

// Logs appNWPath on the standard logger and returns it.
std::string GetPackagePath();

}  // namespace nuvra
