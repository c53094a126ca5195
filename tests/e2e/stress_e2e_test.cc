// Stress and hostile input against the built launcher's daemon stage: many
// stages sharing one log, very long messages and arguments, argument lists
// too large to start, inherited descriptors, unwritable homes, and hundreds
// of leftovers. Runs in a PID namespace of its own under ns_init.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StressTest : public LauncherTest {
 protected:
  static size_t Count(const std::vector<std::string>& messages,
                      const std::string& prefix) {
    return std::count_if(
        messages.begin(), messages.end(),
        [&](const std::string& m) { return m.starts_with(prefix); });
  }
};

TEST_F(StressTest, SixtyFourStagesShareOneLogWithoutTornLines) {
  // Messages of a few bytes, of more than 4 KiB and of more than 64 KiB.
  for (size_t length : {0, 5000, 100000}) {
    SCOPED_TRACE(length);
    fs::remove(LauncherLog(home_));
    std::string document(length, 'd');
    if (length > 0) document.front() = '/';
    std::vector<pid_t> daemons;
    for (int i = 0; i < 64; ++i) {
      daemons.push_back(
          Start(DaemonLaunch({}, {"NUVRAVIDADOVE_OPEN_FILE=" + document})));
    }
    for (pid_t pid : daemons) {
      int status = WaitWithLimit(pid, 60s);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Every line is a whole header line or the space after a final message.
    std::vector<std::string> messages =
        LogMessages(ReadFile(LauncherLog(home_)), /*concurrent=*/true);
    size_t opened = Count(messages, "Open File: ");
    EXPECT_EQ(static_cast<size_t>(std::count(messages.begin(), messages.end(),
                                             "Open File: " + document)),
              opened);
    if (length < 10000) {
      EXPECT_EQ(Count(messages, "Hi ost..."), 64u);
      EXPECT_EQ(Count(messages, "守护进程(pid:"), 64u);
      EXPECT_EQ(Count(messages, " "), 64u);
      EXPECT_EQ(opened, document.empty() ? 0u : 64u);
    } else {
      // 64 runs write about 13 MB: a stage starting after the log passed
      // 1 MiB removes it, and the lines of the stages still writing to the
      // removed file are gone with it. What is left is whole.
      EXPECT_GE(opened, 1u);
    }
  }
}

TEST_F(StressTest, LongDocumentPathReachesTheApplicationUnchanged) {
  std::string document =
      "/" + std::string(100000, 'x') + "\n$(id)`id`\t\"'\xff";
  Launch launch = DaemonLaunch({}, {"NUVRAVIDADOVE_OPEN_FILE=" + document});
  ASSERT_EQ(WaitWithLimit(Start(launch), 30s), 0);
  AppRecord app = ReadRecord(record_);
  ASSERT_TRUE(app.ok);
  EXPECT_EQ(
      std::count(app.args.begin(), app.args.end(), "--opened-file=" + document),
      1);
}

TEST_F(StressTest, ArgumentsTooLargeForTheApplicationEndTheStage) {
  // With an 8 MiB stack the argument space is 2 MiB. The launcher starts
  // with about 1.9 MiB; the application would get another 100 KB (the opened
  // file once more), which no longer fits.
  std::vector<std::string> args(19, std::string(100000, 'a'));
  Launch launch = DaemonLaunch(
      args, {"NUVRAVIDADOVE_OPEN_FILE=/" + std::string(100000, 'f')});
  launch.stack_limit = 8L << 20;
  int status = WaitWithLimit(Start(launch), 30s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> messages = LogMessages(ReadFile(LauncherLog(home_)));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "命令执行异常1  fork/exec " + bundle_->macos +
                                 "/vidadove: argument list too long");
  EXPECT_FALSE(ReadRecord(record_).ok);
}

TEST_F(StressTest, TenThousandEnvironmentEntriesThatFitWork) {
  std::vector<std::string> env;
  for (int i = 0; i < 10000; ++i)
    env.push_back("VAR_" + std::to_string(i) + "=" + std::to_string(i));
  ASSERT_EQ(WaitWithLimit(Start(DaemonLaunch({}, env)), 30s), 0);
  AppRecord app = ReadRecord(record_);
  ASSERT_TRUE(app.ok);
  EXPECT_EQ(app.Env("VAR_9999"), "9999");
  EXPECT_GE(app.env.size(), 10001u);
}

TEST_F(StressTest, InheritedDescriptorsNeverReachTheApplication) {
  int leaked[3];
  for (int& fd : leaked) {
    fd = open("/dev/null", O_RDONLY);  // inheritable on purpose
    ASSERT_GE(fd, 3);
  }
  Launch launch = DaemonLaunch();
  launch.keep_fds.assign(std::begin(leaked), std::end(leaked));
  ASSERT_EQ(WaitWithLimit(Start(launch), 30s), 0);
  for (int fd : leaked) close(fd);
  AppRecord app = ReadRecord(record_);
  ASSERT_TRUE(app.ok);
  EXPECT_EQ(app.fds, (std::vector<int>{0, 1, 2}));
}

TEST_F(StressTest, HomeWithoutWritePermissionIsTheFatalLogFailure) {
  // As another user than the home's owner; root would write anyway.
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(home_, fs::perms::owner_all | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  Launch launch = DaemonLaunch();
  launch.uid = kNobody;
  launch.stderr_path = dir_.path() + "/err";
  int status = WaitWithLimit(Start(launch), 30s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadFile(dir_.path() + "/err").find("open log file error open "),
            std::string::npos);
  EXPECT_FALSE(ReadRecord(record_).ok);
}

TEST_F(StressTest, TwoHundredLeftoversAreAllTerminatedInPidOrder) {
  fs::create_directories(dir_.path() + "/prog");
  std::string program = dir_.path() + "/prog/nuvradevtools";
  fs::copy_file(FAKE_APP_PATH, program);
  Launch launch = DaemonLaunch(
      {}, {"FAKE_APP_ORPHANS=200", "FAKE_APP_ORPHAN_EXE=" + program,
           "FAKE_APP_ORPHAN_NAME=nuvradevtools"});
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(WaitWithLimit(Start(launch), 120s), 0);
  auto took = std::chrono::steady_clock::now() - started;

  std::vector<pid_t> pids = Marks();
  ASSERT_EQ(pids.size(), 200u);
  std::vector<std::string> messages = LogMessages(ReadFile(LauncherLog(home_)));
  auto count =
      std::find(messages.begin(), messages.end(), "残留进程数量：: 200");
  ASSERT_NE(count, messages.end());
  for (size_t i = 0; i < pids.size(); ++i) {
    std::string p = std::to_string(pids[i]);
    auto at = count + 1 + 3 * static_cast<long>(i);
    ASSERT_LT(at + 2, messages.end());
    EXPECT_EQ(*at, "Start Kill Process: " + p);
    EXPECT_EQ(*(at + 1), "Finish Kill Process: " + p);
    EXPECT_EQ(*(at + 2), "Kill Process nuvradevtools success with pid " + p);
  }
  for (pid_t pid : pids) EXPECT_TRUE(WaitGone(pid, 10s)) << pid;
  std::cout
      << "200 leftovers: the daemon stage's whole run took "
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
      << " ms\n";
}

}  // namespace
}  // namespace e2e
