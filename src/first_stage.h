// The first stage: run the application shell just long enough to learn the
// document the launcher was opened with, start the daemon stage with the
// hand-over variables, and end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nuvra {

// Runs the first stage. Normally the process ends inside, when the shell
// terminates the application. It returns if the shell's loop returns, and
// when the shell is unavailable: the daemon stage has then been started
// without a document (or its start failed and was logged).
void launchApplication(int64_t runIdx);

// The daemon stage's environment: `environ` (first occurrence of each name
// kept), then NUVRAVIDADOVE_DAEMON_IDX, NUVRAVIDADOVE_OPEN_FILE (only when
// `opened_file` is not empty) and SUB_PROCESS.
std::vector<std::string> DaemonEnvironment(
    const std::vector<std::string>& environ, int64_t runIdx,
    const std::string& opened_file);

}  // namespace nuvra
