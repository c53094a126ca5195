#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

// The staged copy comes first because it brings the MacOS folder that the fake app is copied into,
// and creating the plugin folder also creates app_nw for package.json. The filesystem calls throw
// on failure, and copy_file refuses to overwrite, so each bundle needs a fresh folder.
Bundle::Bundle(const std::string& folder, const std::string& manifest) {
  app = folder + "/X.app";
  macos = app + "/Contents/MacOS";
  launcher = macos + "/nuvradevtools";
  app_nw = app + "/Contents/Resources/app.nw";
  plugin = app_nw + "/static/plugin";
  // The launcher as the build installs it into a bundle.
  fs::create_directories(folder);
  fs::copy(STAGED_BUNDLE, app, fs::copy_options::recursive);
  fs::create_directories(plugin);
  fs::copy_file(FAKE_APP_PATH, macos + "/vidadove");
  WriteFile(app_nw + "/package.json", manifest);
}

namespace {

// Why each started child that failed its set-up failed ("execve: Permission
// denied"), by pid, for WaitWithLimit's report.
std::map<pid_t, std::string>& SetupErrors() {
  // There is no lock, so Start and WaitWithLimit must not run on several threads at once.
  static std::map<pid_t, std::string> errors;
  return errors;
}

// In a started child: reports the errno of the failed step through
// `report` (close-on-exec, so a successful exec reports nothing) and ends
// the child with `failure`.
[[noreturn]] void FailSetup(int report, SetupFailure failure) {
  // Saved before write, which may change errno itself.
  int errnum = errno;
  ssize_t ignored = write(report, &errnum, sizeof errnum);
  (void)ignored;
  // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
  // otherwise run or be flushed twice.
  _exit(failure);
}

// In a started child: sets both limits of `resource` to `value` (0: leaves
// them), or fails the set-up with `failure`.
void SetLimit(int report, int resource, long value, SetupFailure failure) {
  if (value <= 0) return;
  // Lowering the hard limit along with the soft one keeps an unprivileged program from raising it
  // again.
  struct rlimit limit = {static_cast<rlim_t>(value),
                         static_cast<rlim_t>(value)};
  if (setrlimit(resource, &limit) != 0) FailSetup(report, failure);
}

// Names the call for WaitWithLimit's report. A new SetupFailure value needs a case here and in
// SetupFailureName; without the latter the failure goes unreported.
const char* SetupStep(SetupFailure failure) {
  switch (failure) {
    case kSetOpenFilesLimitFailed:
    case kSetProcessLimitFailed:
    case kSetStackLimitFailed:
      return "setrlimit";
    case kSetUserFailed:
      return "setuid";
    case kSetDeviceFolderFailed:
      return "mount";
    case kChangeFolderFailed:
      return "chdir";
    case kExecFailed:
      return "execve";
  }
  return "set-up";
}

}  // namespace

// Returns the child's pid, or -1 with a test failure if the pipe or the fork fails. A failed
// set-up still returns a pid; it surfaces when WaitWithLimit reaps the child.
pid_t Start(const Launch& launch) {
  std::vector<char*> argv, env;
  // The arrays point into the strings of `launch` rather than copying them, and execve needs each
  // array to end with a null pointer.
  for (const std::string& a : launch.argv)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : launch.env)
    env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  // Made before the fork: the child allocates nothing.
  const std::string device_null = launch.device_folder + "/null";
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  if (pid != 0) {
    // With the parent's copy of the write end closed, the read below sees end of file once the
    // child's copy goes. After a failed fork it sees that at once, and -1 is returned.
    close(report[1]);
    // Until the exec closes the write end, or the set-up reports its errno.
    int errnum;
    ssize_t n;
    // Blocks until the child's outcome is known: 0 bytes mean that the exec succeeded, a whole int
    // means that a step failed. For a missing program the child sends ENOENT, stored as "No such
    // file or directory".
    do {
      n = read(report[0], &errnum, sizeof errnum);
    } while (n < 0 && errno == EINTR);
    if (pid > 0 && n == sizeof errnum)
      SetupErrors()[pid] = std::strerror(errnum);
    close(report[0]);
    return pid;
  }
  // Child: only async-signal-safe calls from here on.
  close(report[0]);
  int in = open("/dev/null", O_RDONLY);
  int out = open(
      launch.stdout_path.empty() ? "/dev/null" : launch.stdout_path.c_str(),
      O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(
      launch.stderr_path.empty() ? "/dev/null" : launch.stderr_path.c_str(),
      O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int broken[2];
  // With the read end closed, the program's writes to this pipe fail with EPIPE or raise SIGPIPE.
  if ((launch.broken_stdout || launch.broken_stderr) && pipe(broken) == 0) {
    close(broken[0]);
    if (launch.broken_stdout) out = broken[1];
    if (launch.broken_stderr) err = broken[1];
  }
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (launch.close_standard_streams) {
    // Closed only after the dup2 calls, which would otherwise open them again.
    for (int fd = 0; fd < 3; ++fd) close(fd);
  }
  // The signal mask and ignored signals survive execve, unlike handlers, so the program starts
  // with both in place.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : launch.blocked_signals) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  for (int signal : launch.ignored_signals) ::signal(signal, SIG_IGN);
  // Closes what the test process had open, along with the spare descriptors from the opens above.
  // The report pipe must stay open for the steps below and closes itself on exec. Kept descriptors
  // lose their close-on-exec flag so that the program inherits them.
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd == report[1]) continue;
    bool keep = false;
    for (int k : launch.keep_fds) keep = keep || k == fd;
    if (keep) {
      fcntl(fd, F_SETFD, 0);
    } else {
      close(fd);
    }
  }
  if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
    FailSetup(report[1], kChangeFolderFailed);
  // Making the tree private in a new mount namespace keeps these mounts from spreading to the rest
  // of the system. The real /dev/null is bound into the folder first, since covering /dev hides
  // it, and MS_REC carries that inner mount along. The folder must already hold a `null` entry to
  // mount on.
  if (!launch.device_folder.empty()) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("/dev/null", device_null.c_str(), nullptr, MS_BIND, nullptr) !=
            0 ||
        mount(launch.device_folder.c_str(), "/dev", nullptr, MS_BIND | MS_REC,
              nullptr) != 0) {
      FailSetup(report[1], kSetDeviceFolderFailed);
    }
  }
  SetLimit(report[1], RLIMIT_NOFILE, launch.open_files_limit,
           kSetOpenFilesLimitFailed);
  SetLimit(report[1], RLIMIT_NPROC, launch.process_limit,
           kSetProcessLimitFailed);
  SetLimit(report[1], RLIMIT_STACK, launch.stack_limit, kSetStackLimitFailed);
  // The user changes last because the mounts, and raising a hard limit, need privileges that
  // setuid gives up. The group goes first for the same reason.
  if (launch.uid != 0 && (setgid(launch.uid) != 0 || setuid(launch.uid) != 0))
    FailSetup(report[1], kSetUserFailed);
  execve(launch.path.c_str(), argv.data(), env.data());
  // Reached only when execve fails, since on success it does not return.
  FailSetup(report[1], kExecFailed);
}

uid_t UnusedUserId() {
  std::random_device random;
  // Gives ids from 1,000,000 to 1,000,999,999. The id is random and is not checked against
  // existing users.
  return 1'000'000 + random() % 1'000'000'000;
}

// Takes a raw wait status, or the -1 that WaitWithLimit returns on failure. It goes by the exit
// code alone, so a started program must not use these codes itself. Death by a signal gives an
// empty name.
std::string SetupFailureName(int wait_status) {
  if (wait_status < 0 || !WIFEXITED(wait_status)) return {};
  switch (WEXITSTATUS(wait_status)) {
    case kSetOpenFilesLimitFailed:
      return "kSetOpenFilesLimitFailed";
    case kSetProcessLimitFailed:
      return "kSetProcessLimitFailed";
    case kSetStackLimitFailed:
      return "kSetStackLimitFailed";
    case kSetUserFailed:
      return "kSetUserFailed";
    case kSetDeviceFolderFailed:
      return "kSetDeviceFolderFailed";
    case kChangeFolderFailed:
      return "kChangeFolderFailed";
    case kExecFailed:
      return "kExecFailed";
  }
  return {};
}

// Forks twice: the intermediate process starts the program, sends its pid through a pipe and
// exits, leaving the program without its parent. Reaping the intermediate before returning ensures
// that this has already happened when the caller gets the pid.
pid_t StartOrphaned(const Launch& launch) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return -1;
  }
  pid_t intermediate = fork();
  if (intermediate < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  if (intermediate == 0) {
    close(pipe_fds[0]);
    pid_t pid = Start(launch);
    ssize_t ignored = write(pipe_fds[1], &pid, sizeof pid);
    (void)ignored;
    _exit(0);
  }
  // Without this close, the read could block forever if the intermediate died before writing.
  close(pipe_fds[1]);
  pid_t pid = -1;
  if (read(pipe_fds[0], &pid, sizeof pid) != sizeof pid) pid = -1;
  close(pipe_fds[0]);
  waitpid(intermediate, nullptr, 0);
  // Failures recorded in the intermediate process do not reach this one's test result, so the -1
  // it passes on is reported here.
  if (pid <= 0) ADD_FAILURE() << "the orphan's start failed";
  return pid;
}

// Works for processes that are not children of the caller. A zombie keeps its /proc entry, so true
// means that the process has also been reaped.
bool WaitGone(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) {
    ADD_FAILURE() << "no process to wait for (pid " << pid << ")";
    return false;
  }
  return WaitUntil([pid] { return !Exists("/proc/" + std::to_string(pid)); },
                   limit);
}

// Returns the raw wait status, to be read with WIFEXITED and its kin, or -1 with a test failure.
int WaitWithLimit(pid_t pid, std::chrono::seconds limit) {
  if (pid <= 0) {
    ADD_FAILURE() << "no process to wait for (pid " << pid
                  << "): its start failed";
    return -1;
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (std::string failure = SetupFailureName(status); !failure.empty()) {
        ADD_FAILURE() << "process " << pid << " never ran: " << failure << " ("
                      << SetupStep(
                             static_cast<SetupFailure>(WEXITSTATUS(status)))
                      << ": " << SetupErrors()[pid] << ")";
      }
      // Pids are reused, so a stale entry could be blamed on a later process.
      SetupErrors().erase(pid);
      return status;
    }
    if (done < 0) {
      ADD_FAILURE() << "waitpid " << pid << ": " << std::strerror(errno);
      return -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait just collects the child and leaves no
      // zombie.
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "process " << pid << " killed after the time limit";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The condition is tested before the deadline, so it runs at least once even with a limit of zero.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Builds the environment from scratch, so nothing else from the test's own leaks in. Extras are
// appended without replacing entries, so a repeated name appears twice.
std::vector<std::string> BaseEnv(const std::string& home,
                                 const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"HOME=" + home, "PATH=/usr/bin:/bin"};
  // A sanitizer build's settings reach the launcher too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(name))
      env.push_back(std::string(name) + "=" + value);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

void ExpectOwnNamespace() {
  ASSERT_EQ(getppid(), 1)
      << "run me under ns_init in a PID namespace of my own";
}

void LauncherTest::SetUp() {
  // A fatal assertion leaves only the function it is in, so this wrapper is what stops SetUp.
  ASSERT_NO_FATAL_FAILURE(ExpectOwnNamespace());
  fs::create_directories(home_);
  fs::create_directories(marks_);
  bundle_ = std::make_unique<Bundle>(dir_.path());
}

// Needs the bundle that SetUp makes. Extras end up last, after the base entries, the daemon index
// and the two FAKE_APP entries.
Launch LauncherTest::DaemonLaunch(
    const std::vector<std::string>& args,
    const std::vector<std::string>& extra_env) const {
  std::vector<std::string> env = {"FAKE_APP_RECORD=" + record_,
                                  "FAKE_APP_ORPHAN_DIR=" + marks_};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  Launch launch = DaemonStage(*bundle_, home_, env, args);
  launch.stdout_path = out_;
  launch.stderr_path = err_;
  return launch;
}

std::vector<pid_t> LauncherTest::Marks() const {
  std::vector<pid_t> pids;
  for (const fs::directory_entry& entry : fs::directory_iterator(marks_)) {
    // Each file name must start with a number, as stoi throws otherwise.
    pids.push_back(std::stoi(entry.path().filename().string()));
  }
  // Directory order is unspecified; sorting lets tests compare the result directly.
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool WaitForFinalMessage(const std::string& home,
                         std::chrono::milliseconds limit) {
  // Rereads the whole log on each poll, so a final message from an earlier launch with the same
  // home also counts.
  return WaitUntil(
      [&] {
        return ReadFile(LauncherLog(home)).find(kFinalMessage) !=
               std::string::npos;
      },
      limit);
}

Launch DaemonStage(const Bundle& bundle, const std::string& home,
                   const std::vector<std::string>& extra_env,
                   const std::vector<std::string>& args) {
  Launch launch;
  launch.path = bundle.launcher;
  launch.argv = {bundle.launcher};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {"NUVRAVIDADOVE_DAEMON_IDX=1"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  launch.env = BaseEnv(home, env);
  return launch;
}

std::string PreloadEntry(const std::string& library,
                         const std::string& folder) {
  const std::string copy = folder + "/preloaded.so";
  std::filesystem::copy_file(library, copy,
                             std::filesystem::copy_options::overwrite_existing);
  return "LD_PRELOAD=" + copy;
}

std::string LauncherLog(const std::string& home) {
  return OutputLog(home, "launcher.log");
}

std::string OutputLog(const std::string& home, const std::string& name) {
  return home + "/Library/Application Support/NUVRA-Vidadove/NUVRAappLog/" +
         name;
}

// Strips the header from each line: one ending in "main.cc:42: started" yields "started". A line
// of a single space is kept as a message. An empty line is skipped if `concurrent` is set;
// otherwise it is a test failure, like other lines without a header.
std::vector<std::string> LogMessages(const std::string& log_text,
                                     bool concurrent) {
  static const std::regex header(
      R"(^\[NUVRAVIDADOVE\]\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^ :]+:\d+: )");
  std::vector<std::string> messages;
  for (const std::string& line : Lines(log_text)) {
    std::smatch match;
    if (std::regex_search(line, match, header)) {
      messages.push_back(match.suffix());
    } else if (line == " ") {
      messages.push_back(line);
    } else if (line.empty() && concurrent) {
      continue;
    } else {
      ADD_FAILURE() << "log line without a header: " << line;
    }
  }
  return messages;
}

// The last match wins, and `count` tells an unset name (0) from an empty value (1) and exposes
// duplicates.
std::string AppRecord::Env(const std::string& name, int* count) const {
  std::string value;
  int seen = 0;
  for (const std::string& entry : env) {
    // Including the "=" avoids prefix matches: "HOME" compares five characters, so "HOMEPAGE=x"
    // does not match.
    if (entry.compare(0, name.size() + 1, name + "=") == 0) {
      value = entry.substr(name.size() + 1);
      ++seen;
    }
  }
  if (count != nullptr) *count = seen;
  return value;
}

// Each line is a key, a space and a value; unknown keys are ignored. With no file, the record
// comes back without `ok` being set.
AppRecord ReadRecord(const std::string& path) {
  AppRecord record;
  if (!Exists(path)) return record;
  for (const std::string& line : Lines(ReadFile(path))) {
    size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value =
        space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "pid") record.pid = std::stoi(value);
    if (key == "ppid") record.ppid = std::stoi(value);
    if (key == "arg") record.args.push_back(Unhex(value));
    if (key == "env") record.env.push_back(Unhex(value));
    // Both lists grow together, so an index refers to the same descriptor in each; a missing
    // target becomes an empty string.
    if (key == "fd") {
      size_t gap = value.find(' ');
      record.fds.push_back(std::stoi(value.substr(0, gap)));
      record.fd_targets.push_back(
          gap == std::string::npos ? "" : Unhex(value.substr(gap + 1)));
    }
    if (key == "sigblk") record.blocked_signals = value;
    if (key == "sigign") record.ignored_signals = value;
  }
  record.ok = true;
  return record;
}

// Xvfb writes its chosen display number and a newline to the -displayfd descriptor once it is
// ready, so "99" becomes ":99". If it cannot run, the pipe closes without a number and display_ is
// left alone.
XServer::XServer() {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(pipe_fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(pipe_fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
           "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string number;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipe_fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

XServer::~XServer() {
  // The check matters: kill with -1 would signal every process it may, and with 0 the test's own
  // group.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace e2e
