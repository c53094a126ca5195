#include "first_stage.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "app.h"
#include "app_shell_loader.h"
#include "catch_all.h"
#include "crash_guard.h"
#include "environment.h"
#include "file_util.h"
#include "hand_over.h"
#include "logger.h"
#include "paths.h"
#include "process_args.h"
#include "start_proc.h"

namespace nuvra {
namespace {

// When the toolkit counts as held (a modal critical-error panel waits for a
// click no one will give; an X server never answers): for kIdleLimit, the
// first stage has used under kProgressCpuTime of processor time and the
// launcher log has not changed. A toolkit that is only slow (a launch storm
// on one processor) keeps using some processor time. One that waits its
// turn for a lock the toolkit shares between processes (GNUstep's port
// names, in a storm) uses almost none while it waits, however loaded the
// machine, but the launches ahead of it write their lines to the same log
// as they go on. Neither is cut off that way. kIdleLimit is past GNUstep's
// own 10 s wait for its notification server, after which the toolkit goes
// on by itself. A first stage finishes in about 0.1 s, in a few seconds in
// a storm; past kLaunchLimit it is cut off however busy it is.
constexpr std::chrono::seconds kIdleLimit{15};
constexpr std::chrono::milliseconds kProgressCpuTime{20};
constexpr std::chrono::seconds kLaunchCheck{1};
// How long the process may live on after the hand-over; terminating the
// application normally ends it at once.
constexpr std::chrono::seconds kUsualExitLimit{3};
#ifdef NUVRA_SLOW_HAND_OVER
// The launch watch's test build (tests/CMakeLists.txt): the daemon stage's
// start takes longer than the usual exit limit, so that a thread which did
// not wait for it would end the process before it. In the environment,
// NUVRA_TEST_LAUNCH_LIMIT sets kLaunchLimit in seconds (0: the watch starts
// it at once), and NUVRA_TEST_EXIT_LIMIT kExitLimit (a test that waits for
// a crash inside the terminate gives it all the time it takes).
std::chrono::seconds SecondsFromEnvironment(const char* name,
                                            std::chrono::seconds otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::chrono::seconds(std::atoi(value)) : otherwise;
}
constexpr std::chrono::seconds kHandOverDelay = kUsualExitLimit + kLaunchCheck;
const std::chrono::seconds kLaunchLimit = SecondsFromEnvironment(
    "NUVRA_TEST_LAUNCH_LIMIT", std::chrono::seconds(120));
const std::chrono::seconds kExitLimit =
    SecondsFromEnvironment("NUVRA_TEST_EXIT_LIMIT", kUsualExitLimit);
#else
constexpr std::chrono::seconds kHandOverDelay{0};
constexpr std::chrono::seconds kExitLimit = kUsualExitLimit;
constexpr std::chrono::seconds kLaunchLimit{120};
#endif

// What the first stage's main thread (the toolkit's handlers) and its
// launch watch (a thread of its own) share. Created once and never freed:
// the watch thread may outlive launchApplication's frame. Lock order: the
// launch's mutex, then the logger's (a line logged under the launch's lock
// takes the logger's inside it); never the other way round.
struct Launch {
  std::mutex mutex;
  // Notified once `started` is set; the watch waits on it.
  std::condition_variable changed;
  // Written by the main thread's open-file handler, read by the thread that
  // starts the daemon stage; guarded by mutex.
  std::string macOpenedFile;
  // Set by whichever thread starts the daemon stage, in the same critical
  // section as the start and its log line: the other thread, which must
  // take the lock to see it, can't end the process in between. Guarded by
  // mutex.
  bool started = false;
  int64_t runIdx = 0;  // set by the main thread before the watch starts
};

Launch& CurrentLaunch() {
  static Launch* launch = new Launch();
  return *launch;
}

// Starts the daemon stage with what the launch has learned and logs it. The
// caller holds launch.mutex and found `started` false.
void StartDaemonStage(Launch& launch) {
  launch.started = true;
  if (kHandOverDelay.count() > 0) std::this_thread::sleep_for(kHandOverDelay);
  LeaveToolkitFolder();
  StartResult started;
  try {
    started = startProc(osArgs(), DaemonEnvironment(osEnviron(), launch.runIdx,
                                                    launch.macOpenedFile));
  } catch (const std::exception& failure) {
    // Its environment or argument list could not be built: a start that
    // failed like any other.
    started.error = Error::New(failure.what());
  }
  if (started.error) {
    Log->Println({::getpid(), "启动守护进程失败: ", started.error});
  } else {
    Log->Println(
        {::getpid(), ":", "启动守护进程成功, pid: ", started.handle.pid});
  }
  launch.changed.notify_all();
}

// Starts the daemon stage unless the other thread has; either way returns
// once it has been started and logged.
void StartDaemonStageOnce(Launch& launch) {
  std::lock_guard<std::mutex> lock(launch.mutex);
  if (!launch.started) StartDaemonStage(launch);
}

// Whether the daemon stage was started; a start in progress is waited for.
bool HandedOver(Launch& launch) {
  std::lock_guard<std::mutex> lock(launch.mutex);
  return launch.started;
}

// The processor time the whole process has used so far.
std::chrono::microseconds ProcessCpuTime() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  auto time = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) +
           std::chrono::microseconds(t.tv_usec);
  };
  return time(usage.ru_utime) + time(usage.ru_stime);
}

// The launcher log as a mark of progress: which file is at its path, and
// its size. Any launch that goes on changes it; nothing when it can't be
// looked at.
struct LogMark {
  FileIdentity file;
  off_t size = 0;
  bool operator==(const LogMark&) const = default;
};

std::optional<LogMark> LauncherLogMark() {
  struct stat info;
  if (::stat(Log->path().c_str(), &info) != 0) return std::nullopt;
  return LogMark{{info.st_dev, info.st_ino}, info.st_size};
}

// Why the launch watch starts the daemon stage itself (see kIdleLimit).
enum class Held { kNo, kPastTheLaunchLimit, kWithoutProgress };

// Waits, with `lock` held on launch.mutex, until the daemon stage has been
// started or the toolkit is held.
Held AwaitStart(Launch& launch, std::unique_lock<std::mutex>& lock) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point progress_seen = start;
  std::chrono::microseconds cpu_seen = ProcessCpuTime();
  std::optional<LogMark> log_seen = LauncherLogMark();
  auto started = [&] { return launch.started; };
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now - start >= kLaunchLimit) return Held::kPastTheLaunchLimit;
    const std::chrono::microseconds cpu = ProcessCpuTime();
    std::optional<LogMark> log = LauncherLogMark();
    if (cpu - cpu_seen >= kProgressCpuTime || log != log_seen) {
      progress_seen = now;
      cpu_seen = cpu;
      log_seen = log;
    } else if (now - progress_seen >= kIdleLimit) {
      return Held::kWithoutProgress;
    }
    if (launch.changed.wait_for(lock, kLaunchCheck, started)) return Held::kNo;
  }
}

constexpr std::string_view kWithoutShell =
    "application shell unavailable, starting without it:";

// The launch watch: a first stage is never held for good, whatever the
// toolkit does. Without a hand-over while the toolkit makes progress (see
// kIdleLimit), it starts the daemon stage itself (with the document, if one
// arrived) and ends the process; after a hand-over of the main thread's it
// gives the toolkit kExitLimit to end the process.
void WatchLaunch(Launch& launch) {
  CatchAll("the launch watch failed:", [&launch] {
    std::unique_lock<std::mutex> lock(launch.mutex);
    const Held held = AwaitStart(launch, lock);
    if (held == Held::kNo) {
      lock.unlock();
      // Terminating the application normally ends the process at once.
      std::this_thread::sleep_for(kExitLimit);
      return;
    }
    if (held == Held::kPastTheLaunchLimit) {
      Log->Println({kWithoutShell,
                    "the toolkit did not finish launching within",
                    kLaunchLimit.count(), "s"});
    } else {
      Log->Println({kWithoutShell, "the toolkit made no progress for",
                    kIdleLimit.count(), "s"});
    }
    StartDaemonStage(launch);
    // The toolkit still holds the main thread: nothing is left to wait for.
  });
  Log->Println({"超时后终止应用"});
  // The main thread is still inside the toolkit: end here, without running
  // exit handlers under its feet.
  ::_exit(0);
}

}  // namespace

std::vector<std::string> DaemonEnvironment(
    const std::vector<std::string>& environ, int64_t runIdx,
    const std::string& opened_file) {
  std::vector<std::string> env = CopyEnvironFirstWins(environ);
  env.push_back(EnvEntry(kDaemonIndexVariable, std::to_string(runIdx)));
  if (!opened_file.empty()) {
    env.push_back(EnvEntry(kOpenFileVariable, opened_file));
  }
  env.push_back(EnvEntry(kSubProcessVariable, "1"));
  return env;
}

void launchApplication(int64_t runIdx) {
  Launch& launch = CurrentLaunch();
  launch.runIdx = runIdx;
  if (IsTranslocated(vidadovePath)) {
    Log->Println({"App Translocation: the bundle runs from a read-only copy at",
                  vidadovePath + "; move it to /Applications with Finder and "
                                 "open it from there"});
  }
  std::thread(WatchLaunch, std::ref(launch)).detach();
  EnterToolkitFolder();
  Error shell = InitApplication();
  OnApplicationOpenFile([&launch](const std::string& file_name) {
    Log->Println({"应用打开文件:", file_name});
    std::lock_guard<std::mutex> lock(launch.mutex);
    // A copy that fails keeps the document delivered before, if any.
    CatchAll("the document is not kept:",
             [&] { launch.macOpenedFile = file_name; });
  });
  OnApplicationDidFinishLaunching([&launch] {
    Log->Println({"应用启动完成"});
    StartDaemonStageOnce(launch);
    // A guard that can't be set (no memory for its lines) leaves the
    // terminate as it was.
    CatchAll("the crash guard is not set:", [] { SetCrashGuard(*Log); });
    Error terminate = TerminateApplication();
    Log->Println({"立即终止应用"});
    if (terminate)
      Log->Println({"application shell did not terminate:", terminate});
  });
  Log->Println({"开始启动应用"});
  if (shell) {
    // Without the shell no document can arrive; still open the application.
    Log->Println({kWithoutShell, shell});
    FinishLaunchingWithoutShell();
  } else if (Error run = RunApplication(); run) {
    if (HandedOver(launch)) {
      Log->Println({"application shell failed after the hand-over:", run});
    } else {
      Log->Println({kWithoutShell, run});
      FinishLaunchingWithoutShell();
    }
  }
  LeaveToolkitFolder();
  // The handlers refer to the launch; nothing may call them after it.
  OnApplicationOpenFile(nullptr);
  OnApplicationDidFinishLaunching(nullptr);
}

}  // namespace nuvra
