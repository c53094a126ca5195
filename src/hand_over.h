// The names the two stages agree on: the environment variables the first
// stage hands the daemon stage, and the title a daemon stage shows in the
// process list once its application runs (which the clean-up of every other
// session's daemon stage recognises).
#pragma once

namespace nuvra {

// The run index; a process whose value is at least its run counter is a
// daemon stage.
inline constexpr char kDaemonIndexVariable[] = "NUVRAVIDADOVE_DAEMON_IDX";
// The document the first stage was opened with; set only when there is one.
inline constexpr char kOpenFileVariable[] = "NUVRAVIDADOVE_OPEN_FILE";
// The sub-process marker, always 1.
inline constexpr char kSubProcessVariable[] = "SUB_PROCESS";

inline constexpr char kDaemonProcessName[] = "nuvradevtools Daemon";

}  // namespace nuvra
