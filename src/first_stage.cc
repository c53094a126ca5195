#include "first_stage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app.h"
#include "app_shell_loader.h"
#include "environment.h"
#include "hand_over.h"
#include "logger.h"
#include "paths.h"
#include "process_args.h"
#include "start_proc.h"

namespace nuvra {
namespace {

// When the toolkit counts as held (a modal critical-error panel waits for a
// click no one will give; an X server never answers): the first stage has
// used under kProgressCpuTime of processor time for kIdleLimit. A toolkit
// that is only slow (a launch storm on one processor) keeps using some and
// is never cut off that way; kIdleLimit is past GNUstep's own 10 s wait for
// its notification server, after which the toolkit goes on by itself. A
// first stage finishes in about 0.1 s, in a few seconds in a storm; past
// kLaunchLimit it is cut off however busy it is.
constexpr std::chrono::seconds kIdleLimit{15};
constexpr std::chrono::milliseconds kProgressCpuTime{20};
constexpr std::chrono::seconds kLaunchCheck{1};
#ifdef NUVRA_HAND_OVER_MEETING
// The hand-over test's build (tests/CMakeLists.txt): the thread that claims
// the hand-over waits until the other has come to it, so that both always
// meet there; NUVRA_TEST_WATCH_FIRST in the environment lets the watch
// claim it at once.
constexpr bool kMeetAtTheHandOver = true;
const std::chrono::seconds kLaunchLimit{
    std::getenv("NUVRA_TEST_WATCH_FIRST") != nullptr ? 0 : 120};
#else
constexpr bool kMeetAtTheHandOver = false;
constexpr std::chrono::seconds kLaunchLimit{120};
#endif
// How long the process may live on after the hand-over; terminating the
// application normally ends it at once.
constexpr std::chrono::seconds kExitLimit{3};

// Where the hand-over stands. It goes from pending to starting once, for
// the one thread that claims it; the daemon stage is then started and
// logged, and it is done.
enum class HandOverState { kPending, kStarting, kDone };

// What the first stage's handlers (on the main thread) and its launch watch
// (a thread of its own) share. Created once and never freed: the watch
// thread may outlive launchApplication's frame.
struct Launch {
  std::mutex mutex;
  std::condition_variable changed;
  std::string macOpenedFile;                          // guarded by mutex
  HandOverState hand_over = HandOverState::kPending;  // guarded by mutex
  // Threads that came to a claimed hand-over (see kMeetAtTheHandOver);
  // guarded by mutex.
  int arrived = 0;
  int64_t runIdx = 0;  // set before the watch starts, then only read
};

Launch& CurrentLaunch() {
  static Launch* launch = new Launch();
  return *launch;
}

// A thread that finds the hand-over claimed by the other waits, with
// `lock` held on launch.mutex, until the daemon stage has been started and
// logged: only then may it end the process.
void AwaitHandOver(Launch& launch, std::unique_lock<std::mutex>& lock) {
  ++launch.arrived;
  launch.changed.notify_all();
  launch.changed.wait(lock,
                      [&] { return launch.hand_over == HandOverState::kDone; });
}

// Claims the hand-over for the calling thread: true when it was pending,
// and the caller must then StartDaemonStage. Otherwise returns once the
// other thread has started the daemon stage and logged it.
bool ClaimHandOver(Launch& launch) {
  std::unique_lock<std::mutex> lock(launch.mutex);
  if (launch.hand_over == HandOverState::kPending) {
    launch.hand_over = HandOverState::kStarting;
    launch.changed.notify_all();
    return true;
  }
  AwaitHandOver(launch, lock);
  return false;
}

// Starts the daemon stage with what the launch has learned and logs it; for
// the thread that claimed the hand-over.
void StartDaemonStage(Launch& launch) {
  std::string opened_file;
  {
    std::unique_lock<std::mutex> lock(launch.mutex);
    if (kMeetAtTheHandOver) {
      launch.changed.wait(lock, [&] { return launch.arrived > 0; });
    }
    opened_file = launch.macOpenedFile;
  }
  LeaveToolkitFolder();
  StartResult started = startProc(
      osArgs(), DaemonEnvironment(osEnviron(), launch.runIdx, opened_file));
  if (started.error) {
    Log->Println({::getpid(), "启动守护进程失败: ", started.error});
  } else {
    Log->Println(
        {::getpid(), ":", "启动守护进程成功, pid: ", started.handle.pid});
  }
  std::lock_guard<std::mutex> lock(launch.mutex);
  launch.hand_over = HandOverState::kDone;
  launch.changed.notify_all();
}

// Whether the hand-over was claimed; if so, returns once it is done.
bool HandedOver(Launch& launch) {
  std::unique_lock<std::mutex> lock(launch.mutex);
  if (launch.hand_over == HandOverState::kPending) return false;
  AwaitHandOver(launch, lock);
  return true;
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

// Waits, with `lock` held on launch.mutex, until the hand-over is claimed
// or the toolkit is held (see kIdleLimit). Returns why it was not claimed,
// or an empty text once it was.
std::string AwaitClaim(Launch& launch, std::unique_lock<std::mutex>& lock) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point progress_seen = start;
  std::chrono::microseconds cpu_seen = ProcessCpuTime();
  auto claimed = [&] { return launch.hand_over != HandOverState::kPending; };
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now - start >= kLaunchLimit) {
      return "the toolkit did not finish launching within " +
             std::to_string(kLaunchLimit.count()) + " s";
    }
    if (const std::chrono::microseconds cpu = ProcessCpuTime();
        cpu - cpu_seen >= kProgressCpuTime) {
      progress_seen = now;
      cpu_seen = cpu;
    } else if (now - progress_seen >= kIdleLimit) {
      return "the toolkit made no progress for " +
             std::to_string(kIdleLimit.count()) + " s";
    }
    if (launch.changed.wait_for(
            lock, std::min<Clock::duration>(kLaunchCheck, kLaunchLimit),
            claimed)) {
      return {};
    }
  }
}

// The launch watch: a first stage is never held for good, whatever the
// toolkit does. Without a hand-over while the toolkit makes progress (see
// kIdleLimit), it starts the daemon stage itself (with the document, if one
// arrived) and ends the process; after a hand-over of the main thread's it
// gives the toolkit kExitLimit to end the process.
void WatchLaunch(Launch& launch) {
  std::unique_lock<std::mutex> lock(launch.mutex);
  if (std::string held = AwaitClaim(launch, lock); !held.empty()) {
    launch.hand_over = HandOverState::kStarting;
    lock.unlock();
    Log->Println({"application shell unavailable, starting without it:", held});
    StartDaemonStage(launch);
    // The toolkit still holds the main thread: nothing is left to wait for.
  } else {
    AwaitHandOver(launch, lock);
    lock.unlock();
    // Terminating the application normally ends the process at once.
    std::this_thread::sleep_for(kExitLimit);
  }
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
    launch.macOpenedFile = file_name;
  });
  OnApplicationDidFinishLaunching([&launch] {
    Log->Println({"应用启动完成"});
    if (ClaimHandOver(launch)) StartDaemonStage(launch);
    Error terminate = TerminateApplication();
    Log->Println({"立即终止应用"});
    if (terminate)
      Log->Println({"application shell did not terminate:", terminate});
  });
  Log->Println({"开始启动应用"});
  if (shell) {
    // Without the shell no document can arrive; still open the application.
    Log->Println(
        {"application shell unavailable, starting without it:", shell});
    callOnApplicationDidFinishLaunchingHandler();
  } else if (Error run = RunApplication(); run) {
    if (HandedOver(launch)) {
      Log->Println({"application shell failed after the hand-over:", run});
    } else {
      Log->Println(
          {"application shell unavailable, starting without it:", run});
      callOnApplicationDidFinishLaunchingHandler();
    }
  }
  LeaveToolkitFolder();
  // The handlers refer to the launch; nothing may call them after it.
  OnApplicationOpenFile(nullptr);
  OnApplicationDidFinishLaunching(nullptr);
}

}  // namespace nuvra
