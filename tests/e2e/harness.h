// Support for the end-to-end tests: a temporary bundle around the built
// launcher and the fake application, running processes with a time limit,
// and reading what they left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_util.h"

namespace e2e {

using testutil::Exists;
using testutil::Hex;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::Unhex;
using testutil::WriteFile;

// X.app inside a folder: a copy of the bundle layout the build installs
// (the launcher and its shell module), the fake application as
// Contents/MacOS/vidadove, and Contents/Resources/app.nw/package.json.
struct Bundle {
  explicit Bundle(
      const std::string& folder,
      const std::string& manifest = R"({"name": "x", "version": "1.2.3"})");
  std::string app;       // .../X.app
  std::string macos;     // .../X.app/Contents/MacOS
  std::string launcher;  // .../MacOS/nuvradevtools
  std::string app_nw;    // .../X.app/Contents/Resources/app.nw
  std::string plugin;    // app_nw + "/static/plugin"
};

struct Launch {
  std::string path;                      // executable
  std::vector<std::string> argv;         // program name first
  std::vector<std::string> env;          // complete environment
  std::string cwd;                       // empty: unchanged
  std::string stdout_path, stderr_path;  // empty: /dev/null
  std::vector<int> keep_fds;             // extra descriptors left open for it
  uid_t uid = 0;                     // run as this user (the tests run as root)
  long open_files_limit = 0;         // RLIMIT_NOFILE; 0: unchanged
  long process_limit = 0;            // RLIMIT_NPROC; 0: unchanged
  long stack_limit = 0;              // RLIMIT_STACK in bytes, which bounds the
                                     // argument space; 0: unchanged
  std::vector<int> blocked_signals;  // blocked in the process's signal mask
  std::vector<int> ignored_signals;  // set to SIG_IGN
  bool close_standard_streams = false;  // start it with 0, 1 and 2 closed
  // Standard output or error a pipe whose read end is closed (a write to
  // it raises SIGPIPE).
  bool broken_stdout = false, broken_stderr = false;
  // A folder that becomes the process's /dev in a mount namespace of its
  // own (with /dev/null bound onto its file `null`), so that a socket `log`
  // there receives its syslog(3) messages; empty: the system's /dev.
  std::string device_folder;
};

// The exit statuses of a started child that could not become the process
// asked for: a step of its set-up failed before the exec, or the exec did.
enum SetupFailure {
  kSetDeviceFolderFailed = 121,
  kSetOpenFilesLimitFailed = 122,
  kSetProcessLimitFailed = 123,
  kSetStackLimitFailed = 124,
  kSetUserFailed = 125,
  kChangeFolderFailed = 126,
  kExecFailed = 127,
};

// The name of a wait status's set-up failure ("kExecFailed"), or empty when
// the status is none.
std::string SetupFailureName(int wait_status);

// Starts the process (fork and exec, so cwd and extra descriptors can be
// set up). Returns its pid, or -1 when the fork failed (the test has then
// failed).
pid_t Start(const Launch& launch);

// Starts the process through an intermediate that exits at once, so that
// the process is orphaned and adopted by process 1. Returns its pid; it is
// not a child of the caller (see WaitGone); -1 when it could not be
// started (the test has then failed).
pid_t StartOrphaned(const Launch& launch);

// Waits until `pid` is gone from the process table (reaped by process 1).
// A pid of 0 or below fails the test.
bool WaitGone(pid_t pid, std::chrono::milliseconds limit);

// Waits for a child, killing it after `limit`. Returns the wait status, or
// -1 after a kill. Fails the test when the child ended with a SetupFailure,
// and refuses a pid of 0 or below (a failed start; waitpid would take any
// child).
int WaitWithLimit(pid_t pid, std::chrono::seconds limit);

// Polls `condition` until it holds or `limit` passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit);

std::vector<std::string> Lines(const std::string& text);

// The unprivileged user some tests run the launcher as (root, which the
// tests run as, may write and signal anything).
inline constexpr uid_t kNobody = 65534;

// A user id that no process runs as, drawn at random from a range no
// system assigns: a process limit (RLIMIT_NPROC, which counts a user's
// processes machine-wide) set for it meets no other test's processes.
uid_t UnusedUserId();

// Fails the test unless it runs as the child of process 1 of a PID
// namespace of its own (under ns_init), where every orphan is its own.
void ExpectOwnNamespace();

// A daemon stage of `bundle`: the launcher started with the run index set,
// `args` after its program name, and BaseEnv(home, extra_env).
Launch DaemonStage(const Bundle& bundle, const std::string& home,
                   const std::vector<std::string>& extra_env = {},
                   const std::vector<std::string>& args = {});

// The fixture of every end-to-end test: a temporary folder with a bundle, a
// home, a folder for orphans' marks and a path for the fake application's
// record; SetUp fails unless the test runs in a PID namespace of its own.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // This test's daemon stage: DaemonStage of its bundle and home with `args`,
  // the fake application recording to record_ and marking its orphans in
  // marks_, then `extra_env`; the launcher's standard output and error go
  // to out_ and err_.
  Launch DaemonLaunch(const std::vector<std::string>& args = {},
                      const std::vector<std::string>& extra_env = {}) const;

  // The pids of the orphans that marked themselves in marks_, ascending.
  std::vector<pid_t> Marks() const;

  TempDir dir_;
  std::string home_ = dir_.path() + "/home";
  std::string marks_ = dir_.path() + "/marks";
  std::string record_ = dir_.path() + "/record";
  std::string out_ = dir_.path() + "/launcher.out";
  std::string err_ = dir_.path() + "/launcher.err";
  std::unique_ptr<Bundle> bundle_;
};

// The text of the daemon stage's final message, its last line of a run.
inline constexpr char kFinalMessage[] = "发现子进程";

// Waits until the launcher log below `home` holds a daemon stage's final
// message.
bool WaitForFinalMessage(const std::string& home,
                         std::chrono::milliseconds limit);

// A minimal environment for a launcher run: HOME, PATH and `extra`.
std::vector<std::string> BaseEnv(const std::string& home,
                                 const std::vector<std::string>& extra = {});

// The launcher log below `home`, and the two output logs.
// The environment entry that preloads `library` into a launch, from a copy
// in `folder`: LD_PRELOAD splits its list at spaces and colons, which a
// clone's path may hold.
std::string PreloadEntry(const std::string& library, const std::string& folder);

std::string LauncherLog(const std::string& home);
std::string OutputLog(const std::string& home, const std::string& name);

// The messages of launcher.log with their "[NUVRAVIDADOVE]date time
// file:line: " header removed; lines without a header (the single space after
// a final message) are kept as they are. Fails the test on a line that has
// neither form. With `concurrent` (launchers that started at once), empty
// lines are left out: a launcher that opens the log while another one's
// entry is half in the file takes it for a line cut short and begins on a
// new line.
std::vector<std::string> LogMessages(const std::string& log_text,
                                     bool concurrent = false);

// What the fake application recorded.
struct AppRecord {
  bool ok = false;
  pid_t pid = 0, ppid = 0;
  std::vector<std::string> args, env;
  std::vector<int> fds;
  // What each descriptor in `fds` refers to, as /proc/self/fd shows it.
  std::vector<std::string> fd_targets;
  // SigBlk and SigIgn of /proc/self/status (hex masks).
  std::string blocked_signals, ignored_signals;
  // The value of `name` in env, and how often it occurs.
  std::string Env(const std::string& name, int* count = nullptr) const;
};
AppRecord ReadRecord(const std::string& path);

// An Xvfb server of the caller's own, on a free display; stopped at
// destruction.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  // ":N", or empty when the server could not be started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace e2e
