/*
 * Starts processes through posix_spawn and turns their wait statuses into errors. A spawn first
 * records stream set-up, descriptor isolation and signal resets in a setup object that lives until
 * Spawn returns; they take effect when posix_spawn applies them to the new process. A started pid
 * then goes to WaitForExit, which passes the collected status on to be worded.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "subprocess_platform.h"

namespace nuvra {
namespace {

// The pointers borrow from `texts`, which must outlive the list and stay unchanged. The closing
// null marks the end for exec.
std::vector<char*> PointerList(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) {
    pointers.push_back(const_cast<char*>(text.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the two posix_spawn objects for the length of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
  }
  ~SpawnSetup() {
    // Each object is destroyed just when its own init succeeded; destroying an uninitialised one
    // is undefined.
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
  }
  // A copy would destroy the same spawn objects twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns an errno value.
  int Prepare(const SpawnRequest& request) {
    if (!actions_ok_ || !attr_ok_) return ENOMEM;
    const int sources[3] = {request.stdin_fd, request.stdout_fd,
                            request.stderr_fd};
    for (int target = 0; target < 3; ++target) {
      // A source among 0-2 could be overwritten by an earlier dup2 here, and
      // on macOS dup2(fd, fd) would not survive exec: refuse it.
      if (sources[target] >= 0 && sources[target] <= 2) return EBADF;
      int err = sources[target] == SpawnRequest::kNullDevice
                    ? posix_spawn_file_actions_addopen(
                          &actions_, target, "/dev/null",
                          target == 0 ? O_RDONLY : O_WRONLY, 0)
                    : posix_spawn_file_actions_adddup2(&actions_,
                                                       sources[target], target);
      if (err != 0) return err;
    }
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // Comes after the stream actions because file actions run in the order added: on Linux this
    // appends a close of everything from 3 up, which would otherwise close the sources before they
    // are duplicated.
    if (int err = IsolateDescriptors(&actions_, &flags); err != 0) return err;
    // The new process starts with no blocked signals and every signal at
    // its default action, whatever the launcher's libraries did to its own.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int err = posix_spawnattr_setsigmask(&attr_, &none); err != 0)
      return err;
    if (int err = posix_spawnattr_setsigdefault(&attr_, &all); err != 0)
      return err;
    // Set last, as IsolateDescriptors may have added a flag. Without the two signal flags the mask
    // and default set stored above would be ignored.
    return posix_spawnattr_setflags(&attr_, flags);
  }

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool actions_ok_ = false;
  bool attr_ok_ = false;
};

}  // namespace

SpawnResult Spawn(const SpawnRequest& request) {
  const std::string context = "fork/exec " + request.path;
  if (request.argv.empty()) return {-1, PosixError(context, EINVAL)};
  SpawnSetup setup;
  if (int err = setup.Prepare(request); err != 0) {
    return {-1, PosixError(context, err)};
  }
  std::vector<char*> argv = PointerList(request.argv);
  std::vector<char*> env = PointerList(request.env);
  const bool search =
      request.search_path && request.path.find('/') == std::string::npos;
  pid_t pid = -1;
  // posix_spawn returns the error number; it does not set errno.
  int err = search ? posix_spawnp(&pid, request.path.c_str(), setup.actions(),
                                  setup.attr(), argv.data(), env.data())
                   : posix_spawn(&pid, request.path.c_str(), setup.actions(),
                                 setup.attr(), argv.data(), env.data());
  if (err != 0) return {-1, PosixError(context, err)};
  return {pid, Error()};
}

void KeepExitStates() { ::signal(SIGCHLD, SIG_DFL); }

void SurviveBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

Error WaitForExit(pid_t pid) {
  int status = 0;
  // A signal handler can interrupt the wait while the process still runs, so EINTR means wait
  // again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return PosixError("wait", errno);
  }
  return ExitStateError(status);
}

Error ExitStateError(int wait_status) {
  if (WIFEXITED(wait_status)) {
    int code = WEXITSTATUS(wait_status);
    if (code == 0) return Error();
    return Error::New("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(wait_status)) {
    std::string text = "signal: " + SignalWording(WTERMSIG(wait_status));
#ifdef WCOREDUMP
    // WCOREDUMP is not available everywhere, hence the guard. On Linux a status of 139 is signal
    // 11 plus the core bit 128, giving "signal: segmentation fault (core dumped)".
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
#endif
    return Error::New(std::move(text));
  }
  // Reached by a status that is neither an exit nor a death by signal, such as a stop.
  return Error::New("exit status -1");
}

}  // namespace nuvra
