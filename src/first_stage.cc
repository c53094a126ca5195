#include "first_stage.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app.h"
#include "app_shell_loader.h"
#include "environment.h"
#include "hand_over.h"
#include "logger.h"
#include "process_args.h"
#include "start_proc.h"

namespace nuvra {
namespace {

// How long the toolkit may take to finish launching before the daemon
// stage is started without it. A first stage finishes in about 0.1 s, and
// in a few seconds when a launch storm shares two cores; GNUstep's own wait
// for its notification server is 10 s. Past this bound the toolkit is held
// (a modal critical-error panel waits for a click no one will give).
constexpr std::chrono::seconds kLaunchLimit{10};
// How long the process may live on after the hand-over; terminating the
// application normally ends it at once.
constexpr std::chrono::seconds kExitLimit{3};

// What the first stage's handlers and its launch watch share. Created once
// and never freed: the watch thread may outlive launchApplication's frame.
struct Launch {
  std::mutex mutex;
  std::condition_variable handed_over_changed;
  std::string macOpenedFile;
  bool handed_over = false;
  int64_t runIdx = 0;
};

Launch& CurrentLaunch() {
  static Launch* launch = new Launch();
  return *launch;
}

// Starts the daemon stage with what the launch has learned, once: false when
// it was already started (by the watch, or before).
bool HandOver(Launch& launch) {
  std::string opened_file;
  {
    std::lock_guard<std::mutex> lock(launch.mutex);
    if (launch.handed_over) return false;
    launch.handed_over = true;
    opened_file = launch.macOpenedFile;
  }
  launch.handed_over_changed.notify_all();
  LeaveToolkitFolder();
  StartResult started = startProc(
      osArgs(), DaemonEnvironment(osEnviron(), launch.runIdx, opened_file));
  if (started.error) {
    Log->Println({::getpid(), "启动守护进程失败: ", started.error});
  } else {
    Log->Println(
        {::getpid(), ":", "启动守护进程成功, pid: ", started.handle.pid});
  }
  return true;
}

bool HandedOver(Launch& launch) {
  std::lock_guard<std::mutex> lock(launch.mutex);
  return launch.handed_over;
}

// The launch watch: a first stage is never held for good, whatever the
// toolkit does. Without the hand-over within kLaunchLimit it starts the
// daemon stage itself (with the document, if one arrived) and ends the
// process; after a hand-over of the main thread's it gives the toolkit
// kExitLimit to end the process.
void WatchLaunch(Launch& launch) {
  {
    std::unique_lock<std::mutex> lock(launch.mutex);
    launch.handed_over_changed.wait_for(lock, kLaunchLimit,
                                        [&] { return launch.handed_over; });
  }
  if (!HandedOver(launch)) {
    Log->Println({"application shell unavailable, starting without it:",
                  "the toolkit did not finish launching within " +
                      std::to_string(kLaunchLimit.count()) + " s"});
    // The toolkit still holds the main thread: nothing is left to wait for.
    if (!HandOver(launch)) std::this_thread::sleep_for(kExitLimit);
  } else {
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
    HandOver(launch);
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
