// The leftover clean-up end to end. These tests run in a PID namespace of
// their own whose process 1 is ns_init: every orphan here is the test's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CleanupTest : public LauncherTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LauncherTest::SetUp());
    // Programs for leftovers; a process's short name is its program's name.
    for (const char* name : {"nuvradevtools", "NuvraDevtools", "nuvradevtools-leftover"}) {
      fs::create_directories(dir_.path() + "/" + name);
      fs::copy_file(FAKE_APP_PATH, Program(name));
    }
  }

  std::string Program(const std::string& name) const {
    return dir_.path() + "/" + name + "/" + name;
  }

  // Starts a leftover whose parent is process 1, running `program` with
  // `argv0`; returns its pid once it runs.
  pid_t StartLeftover(const std::string& program, const std::string& argv0) {
    Launch launch;
    launch.path = program;
    launch.argv = {argv0, "orphan"};
    launch.env = {"FAKE_APP_ORPHAN_DIR=" + marks_};
    pid_t pid = StartOrphaned(launch);
    EXPECT_TRUE(WaitUntil([&] { return Exists(marks_ + "/" + std::to_string(pid)); }, 10s));
    return pid;
  }

  Launch DaemonLaunch(std::vector<std::string> extra_env = {}) {
    extra_env.push_back("FAKE_APP_ORPHAN_DIR=" + marks_);
    return DaemonStage(*bundle_, home_, extra_env);
  }

  // The clean-up's messages: from the line after the application's start
  // to the final message.
  std::vector<std::string> CleanupMessages() {
    std::vector<std::string> all = LogMessages(ReadFile(LauncherLog(home_)));
    auto start = std::find_if(all.begin(), all.end(), [](const std::string& m) {
      return m.find("启动NW.js进程成功") != std::string::npos;
    });
    auto end = std::find_if(all.begin(), all.end(), [](const std::string& m) {
      return m.find("发现子进程") != std::string::npos;
    });
    if (start == all.end() || end == all.end() || end < start) {
      ADD_FAILURE() << "no complete run in the log";
      return {};
    }
    return std::vector<std::string>(start + 1, end);
  }

  std::vector<pid_t> Marks() const {
    std::vector<pid_t> pids;
    for (const fs::directory_entry& entry : fs::directory_iterator(marks_)) {
      pids.push_back(std::stoi(entry.path().filename().string()));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
  }

  static std::vector<std::string> KillLines(const std::string& name, pid_t pid) {
    std::string p = std::to_string(pid);
    return {"Start Kill Process: " + p, "Finish Kill Process: " + p,
            "Kill Process " + name + " success with pid " + p};
  }

  static void Append(std::vector<std::string>* to, const std::vector<std::string>& lines) {
    to->insert(to->end(), lines.begin(), lines.end());
  }

};

TEST_F(CleanupTest, ACutShortNameIsReplacedByTheFirstArgument) {
  // The program's name is longer than the kernel keeps (15 bytes), so the
  // leftover is matched and logged by the last element of its first argument.
  const std::string long_name = "nuvradevtools leftover helper";
  Launch launch = DaemonLaunch({"FAKE_APP_ORPHANS=1",
                                "FAKE_APP_ORPHAN_EXE=" + Program("nuvradevtools-leftover"),
                                "FAKE_APP_ORPHAN_NAME=/x/" + long_name});
  ASSERT_EQ(WaitWithLimit(Start(launch), 30s), 0);
  std::vector<pid_t> pids = Marks();
  ASSERT_EQ(pids.size(), 1u);
  std::vector<std::string> want = {"残留进程数量：: 1"};
  Append(&want, KillLines(long_name, pids[0]));
  EXPECT_EQ(CleanupMessages(), want);
  EXPECT_TRUE(WaitGone(pids[0], 10s));
}

TEST_F(CleanupTest, TwoLeftoversEachGetStartFinishAndOutcome) {
  Launch launch = DaemonLaunch({"FAKE_APP_ORPHANS=2",
                                "FAKE_APP_ORPHAN_EXE=" + Program("nuvradevtools"),
                                "FAKE_APP_ORPHAN_NAME=whatever"});
  ASSERT_EQ(WaitWithLimit(Start(launch), 30s), 0);
  std::vector<pid_t> pids = Marks();
  ASSERT_EQ(pids.size(), 2u);
  std::vector<std::string> want = {"残留进程数量：: 2"};
  for (pid_t pid : pids) Append(&want, KillLines("nuvradevtools", pid));
  EXPECT_EQ(CleanupMessages(), want);
  for (pid_t pid : pids) EXPECT_TRUE(WaitGone(pid, 10s)) << pid;
}

TEST_F(CleanupTest, TheDaemonFindsItselfAndSkipsIt) {
  // Adopted by process 1, as after a real first stage. The application
  // runs until the adoption is seen, so the clean-up comes after it.
  std::string release = dir_.path() + "/release";
  pid_t daemon = StartOrphaned(DaemonLaunch({"FAKE_APP_RELEASE=" + release}));
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::string stat = ReadFile("/proc/" + std::to_string(daemon) + "/stat");
        return stat.find(") S 1 ") != std::string::npos || stat.find(") R 1 ") != std::string::npos;
      },
      10s));
  WriteFile(release, "");
  ASSERT_TRUE(WaitGone(daemon, 30s));
  EXPECT_EQ(CleanupMessages(),
            (std::vector<std::string>{"残留进程数量：: 1",
                                      "跳过守护进程 pid: " + std::to_string(daemon)}));
}

TEST_F(CleanupTest, LeavesOtherCaseOwnedAndUnrelatedProcessesAlone) {
  pid_t other_case = StartLeftover(Program("NuvraDevtools"), "NuvraDevtools");
  // Named with the product word, but its parent (this test) still runs.
  Launch owned;
  owned.path = Program("nuvradevtools");
  owned.argv = {"nuvradevtools", "orphan"};
  pid_t child = Start(owned);
  ASSERT_EQ(WaitWithLimit(Start(DaemonLaunch()), 30s), 0);
  EXPECT_EQ(CleanupMessages(), (std::vector<std::string>{"残留进程数量: 0"}));
  EXPECT_TRUE(Exists("/proc/" + std::to_string(other_case)));
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);  // still running
  kill(other_case, SIGKILL);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(CleanupTest, AFailedKillIsLoggedAndTheOthersContinue) {
  // A leftover of another user (root) comes first by pid: the daemon, run
  // as nobody, may not signal it.
  pid_t foreign = StartLeftover(Program("nuvradevtools"), "nuvradevtools");
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(marks_, fs::perms::all);
  ASSERT_EQ(chown(home_.c_str(), kNobody, kNobody), 0);
  Launch launch = DaemonLaunch({"FAKE_APP_ORPHANS=1",
                                "FAKE_APP_ORPHAN_EXE=" + Program("nuvradevtools"),
                                "FAKE_APP_ORPHAN_NAME=x"});
  launch.uid = kNobody;
  ASSERT_EQ(WaitWithLimit(Start(launch), 30s), 0);
  std::vector<pid_t> pids = Marks();
  ASSERT_EQ(pids.size(), 2u);
  ASSERT_EQ(pids[0], foreign);
  std::string f = std::to_string(foreign);
  std::vector<std::string> want = {
      "残留进程数量：: 2", "Start Kill Process: " + f, "Finish Kill Process: " + f,
      "Kill Process nuvradevtools failed with pid " + f + ", error: exit status 1"};
  Append(&want, KillLines("nuvradevtools", pids[1]));
  EXPECT_EQ(CleanupMessages(), want);
  EXPECT_TRUE(Exists("/proc/" + f));
  EXPECT_TRUE(WaitGone(pids[1], 10s));
  kill(foreign, SIGKILL);
}

}  // namespace
}  // namespace e2e
