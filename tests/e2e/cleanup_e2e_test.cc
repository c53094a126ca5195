// The leftover clean-up end to end. These tests run in a PID namespace of
// their own whose process 1 is ns_init: every orphan here is the test's.
#include <fcntl.h>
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
    for (const char* name :
         {"nuvradevtools", "NuvraDevtools", "nuvradevtools-leftover",
          "nuvradevtools Helper"}) {
      fs::create_directories(dir_.path() + "/" + name);
      fs::copy_file(FAKE_APP_PATH, Program(name));
    }
  }

  std::string Program(const std::string& name) const {
    return dir_.path() + "/" + name + "/" + name;
  }

  // Starts a leftover whose parent is process 1, running `program` with
  // `argv0` as the user `uid`; returns its pid once it runs.
  pid_t StartLeftover(const std::string& program, const std::string& argv0,
                      const std::vector<std::string>& extra_env = {},
                      uid_t uid = 0) {
    Launch launch;
    launch.uid = uid;
    launch.path = program;
    launch.argv = {argv0, "orphan"};
    launch.env = {"FAKE_APP_ORPHAN_DIR=" + marks_};
    launch.env.insert(launch.env.end(), extra_env.begin(), extra_env.end());
    pid_t pid = StartOrphaned(launch);
    EXPECT_TRUE(WaitUntil(
        [&] { return Exists(marks_ + "/" + std::to_string(pid)); }, 10s));
    return pid;
  }

  // The clean-up's messages: from the line after the application's start
  // to the final message.
  std::vector<std::string> CleanupMessages() {
    return CleanupMessagesIn(home_);
  }

  static std::vector<std::string> CleanupMessagesIn(const std::string& home) {
    std::vector<std::string> all = LogMessages(ReadFile(LauncherLog(home)));
    auto start = std::find_if(all.begin(), all.end(), [](const std::string& m) {
      return m.find("启动NW.js进程成功") != std::string::npos;
    });
    auto end = std::find_if(all.begin(), all.end(), [](const std::string& m) {
      return m.find(kFinalMessage) != std::string::npos;
    });
    if (start == all.end() || end == all.end() || end < start) {
      ADD_FAILURE() << "no complete run in the log";
      return {};
    }
    return std::vector<std::string>(start + 1, end);
  }

  static std::vector<std::string> KillLines(const std::string& name,
                                            pid_t pid) {
    std::string p = std::to_string(pid);
    return {"Start Kill Process: " + p, "Finish Kill Process: " + p,
            "Kill Process " + name + " success with pid " + p};
  }

  static void Append(std::vector<std::string>* to,
                     const std::vector<std::string>& lines) {
    to->insert(to->end(), lines.begin(), lines.end());
  }
};

TEST_F(CleanupTest, ALeftoverWhoseNameCantBeTrustedIsNamedByItsExecutable) {
  const std::string helper = Program("nuvradevtools Helper");
  struct Case {
    const char* name;
    std::string program, argv0;
    std::vector<std::string> env;
    std::string logged_name;
    std::string cmdline;  // the argument area it shows, when that matters
  } cases[] = {
      // The program's name is longer than the kernel keeps (15 bytes), and
      // its first argument names something else.
      {"a cut short name",
       Program("nuvradevtools-leftover"),
       "/x/nuvradevtools leftover helper",
       {},
       "nuvradevtools-leftover",
       ""},
      // Its argument area is one title whose last path element is the
      // profile folder's: only its executable still carries the word.
      {"a title-setting helper",
       helper,
       helper,
       {"FAKE_APP_ORPHAN_TITLE=1"},
       "nuvradevtools Helper",
       helper + " orphan --type=zygote --user-data-dir=" + marks_ + "/profile" +
           std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LauncherLog(home_));
    pid_t leftover = StartLeftover(c.program, c.argv0, c.env);
    if (!c.cmdline.empty()) {
      EXPECT_EQ(ReadFile("/proc/" + std::to_string(leftover) + "/cmdline"),
                c.cmdline);
    }
    ASSERT_EQ(WaitWithLimit(Start(DaemonLaunch()), 30s), 0);
    std::vector<std::string> want = {"残留进程数量：: 1"};
    Append(&want, KillLines(c.logged_name, leftover));
    EXPECT_EQ(CleanupMessages(), want);
    EXPECT_TRUE(WaitGone(leftover, 10s));
  }
}

// With several users logged in, every user's applications have process 1
// as their parent. Another user's processes are never counted, logged or
// signalled: not by a daemon stage run as a user, which may not signal
// them, and not by one run as root, which may.
TEST_F(CleanupTest, AnotherUsersProcessesAreLeftAlone) {
  struct Case {
    const char* name;
    uid_t daemon_user, other_user;
  } cases[] = {
      {"run as a user", kNobody, 0},
      {"run as root", 0, kNobody},
  };
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(marks_, fs::perms::all);
  ASSERT_EQ(chown(home_.c_str(), kNobody, kNobody), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LauncherLog(home_));
    // The other user's orphaned helper and another process of theirs named
    // like the launcher.
    pid_t helper = StartLeftover(Program("nuvradevtools Helper"),
                                 "nuvradevtools Helper", {}, c.other_user);
    pid_t named_like_it = StartLeftover(Program("nuvradevtools"),
                                        "nuvradevtools", {}, c.other_user);
    pid_t own = StartLeftover(Program("nuvradevtools"), "nuvradevtools", {},
                              c.daemon_user);
    Launch launch = DaemonLaunch();
    launch.uid = c.daemon_user;
    ASSERT_EQ(WaitWithLimit(Start(launch), 30s), 0);
    std::vector<std::string> want = {"残留进程数量：: 1"};
    Append(&want, KillLines("nuvradevtools", own));
    EXPECT_EQ(CleanupMessages(), want);
    EXPECT_TRUE(WaitGone(own, 10s));
    for (pid_t foreign : {helper, named_like_it}) {
      EXPECT_TRUE(Exists("/proc/" + std::to_string(foreign))) << foreign;
      kill(foreign, SIGKILL);
      EXPECT_TRUE(WaitGone(foreign, 10s));
    }
  }
}

// The owner is the real user id, the one a process was started as: one
// that has only taken another effective id (a set-user-id helper) is still
// its starter's, and one started by another user that took the daemon's id
// as its effective one is still that user's.
TEST_F(CleanupTest, TheOwnerIsTheRealUserId) {
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(marks_, fs::perms::all);
  const std::string nobody = std::to_string(kNobody);
  struct Case {
    const char* name;
    std::string variable;
    bool terminated;  // by a daemon stage run as root
  } cases[] = {
      {"real id another user's, effective id root's",
       "FAKE_APP_ORPHAN_REAL_UID=" + nobody, false},
      {"real id root's, effective id another user's",
       "FAKE_APP_ORPHAN_EFFECTIVE_UID=" + nobody, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LauncherLog(home_));
    pid_t leftover =
        StartLeftover(Program("nuvradevtools"), "nuvradevtools", {c.variable});
    ASSERT_EQ(WaitWithLimit(Start(DaemonLaunch()), 30s), 0);
    std::vector<std::string> want = {"残留进程数量: 0"};
    if (c.terminated) {
      want = {"残留进程数量：: 1"};
      Append(&want, KillLines("nuvradevtools", leftover));
    }
    std::vector<std::string> messages = CleanupMessages();
    EXPECT_EQ(messages, want);
    if (c.terminated) {
      EXPECT_TRUE(WaitGone(leftover, 10s));
    } else {
      EXPECT_TRUE(Exists("/proc/" + std::to_string(leftover)));
      kill(leftover, SIGKILL);
      EXPECT_TRUE(WaitGone(leftover, 10s));
    }
  }
}

TEST_F(CleanupTest, TwoLeftoversEachGetStartFinishAndOutcome) {
  Launch launch =
      DaemonLaunch({}, {"FAKE_APP_ORPHANS=2",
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

// A clean-up that fails (here: a leftover whose name, its first argument,
// is 120 KB, and whose read can't have the memory; the preloaded malloc
// fails every request of 96 KiB or more) is logged as the clean-up's
// failure, and the daemon stage still writes its final line.
TEST_F(CleanupTest, ACleanUpThatFailsIsLoggedAndTheFinalLineFollows) {
  if (testutil::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's malloc can't be replaced";
  }
  Launch launch = DaemonLaunch(
      {}, {"FAKE_APP_ORPHANS=1",
           "FAKE_APP_ORPHAN_EXE=" + Program("nuvradevtools Helper"),
           "FAKE_APP_ORPHAN_NAME=nuvradevtools Helper",
           "FAKE_APP_ORPHAN_NAME_LENGTH=120000",
           PreloadEntry(FAILING_MALLOC_PATH, dir_.path()),
           "NUVRA_FAILING_MALLOC=98304 0"});
  ASSERT_EQ(WaitWithLimit(Start(launch), 30s), 0);
  std::vector<pid_t> pids = Marks();
  ASSERT_EQ(pids.size(), 1u);
  std::vector<std::string> messages = LogMessages(ReadFile(LauncherLog(home_)));
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[messages.size() - 3],
            "the clean-up failed: std::bad_alloc");
  EXPECT_NE(messages[messages.size() - 2].find(kFinalMessage),
            std::string::npos);
  EXPECT_EQ(messages.back(), " ");
  kill(pids[0], SIGKILL);
  EXPECT_TRUE(WaitGone(pids[0], 10s));
}

TEST_F(CleanupTest, ASignalDuringTheCleanUpIsLoggedAfterIt) {
  // Enough leftovers that the clean-up (one shell each) lasts a while.
  constexpr int kLeftovers = 60;
  Launch launch =
      DaemonLaunch({}, {"FAKE_APP_ORPHANS=" + std::to_string(kLeftovers),
                        "FAKE_APP_ORPHAN_EXE=" + Program("nuvradevtools"),
                        "FAKE_APP_ORPHAN_NAME=whatever"});
  pid_t daemon = Start(launch);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile(LauncherLog(home_)).find("Start Kill Process:") !=
               std::string::npos;
      },
      30s));
  ASSERT_EQ(kill(daemon, SIGTERM), 0);
  ASSERT_EQ(WaitWithLimit(daemon, 30s), 0);
  std::vector<pid_t> pids = Marks();
  ASSERT_EQ(pids.size(), static_cast<size_t>(kLeftovers));
  std::vector<std::string> want = {"残留进程数量：: " +
                                   std::to_string(kLeftovers)};
  for (pid_t pid : pids) Append(&want, KillLines("nuvradevtools", pid));
  want.push_back("received SIGTERM during the clean-up; finishing it");
  EXPECT_EQ(CleanupMessages(), want);
}

TEST_F(CleanupTest, TheDaemonFindsItselfAndSkipsIt) {
  // Adopted by process 1, as after a real first stage. The application
  // runs until the adoption is seen, so the clean-up comes after it.
  std::string release = dir_.path() + "/release";
  pid_t daemon =
      StartOrphaned(DaemonLaunch({}, {"FAKE_APP_RELEASE=" + release}));
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::string stat =
            ReadFile("/proc/" + std::to_string(daemon) + "/stat");
        return stat.find(") S 1 ") != std::string::npos ||
               stat.find(") R 1 ") != std::string::npos;
      },
      10s));
  WriteFile(release, "");
  ASSERT_TRUE(WaitGone(daemon, 30s));
  EXPECT_EQ(
      CleanupMessages(),
      (std::vector<std::string>{
          "残留进程数量：: 1", "跳过守护进程 pid: " + std::to_string(daemon)}));
}

TEST_F(CleanupTest, AZombieIsNoLeftover) {
  // ns_init, process 1 here, holds its orphans' exit states while told to,
  // so the orphan below stays a zombie whose parent is process 1: an ended
  // launch's first stage in a launch storm looks like this.
  ASSERT_EQ(kill(1, SIGUSR1), 0);
  Launch ends;
  ends.path = Program("nuvradevtools");
  ends.argv = {"nuvradevtools"};
  ends.env = {"FAKE_APP_EXIT=0"};
  pid_t zombie = StartOrphaned(ends);
  const std::string stat_path = "/proc/" + std::to_string(zombie) + "/stat";
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ReadFile(stat_path).find("(nuvradevtools) Z 1 ") !=
               std::string::npos;
      },
      10s))
      << ReadFile(stat_path);
  int status = WaitWithLimit(Start(DaemonLaunch()), 30s);
  ASSERT_EQ(kill(1, SIGUSR2), 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(CleanupMessages(), (std::vector<std::string>{"残留进程数量: 0"}));
  EXPECT_TRUE(WaitGone(zombie, 10s));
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
  // The daemon stage runs as a user of its own, allowed two processes: it
  // starts its application, but once two leftovers of that user run, no
  // shell can be started for their kills. Each failure is logged, and the
  // second leftover is still tried after the first failed.
  const uid_t user = UnusedUserId();
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(marks_, fs::perms::all);
  ASSERT_EQ(chown(home_.c_str(), user, user), 0);
  const std::string release = dir_.path() + "/release";
  // (LeakSanitizer's check at exit needs a process of its own too, which
  // the limit refuses; in a sanitizer build the leak check is left to the
  // other tests.)
  Launch launch = DaemonLaunch({}, {"FAKE_APP_RELEASE=" + release});
  std::erase_if(launch.env, [](const std::string& entry) {
    return entry.starts_with("ASAN_OPTIONS=");
  });
  launch.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  launch.uid = user;
  launch.process_limit = 2;
  pid_t daemon = Start(launch);
  ASSERT_TRUE(WaitUntil([&] { return Exists(record_); }, 10s));
  std::vector<pid_t> leftovers = {
      StartLeftover(Program("nuvradevtools"), "nuvradevtools", {}, user),
      StartLeftover(Program("nuvradevtools"), "nuvradevtools", {}, user)};
  std::sort(leftovers.begin(), leftovers.end());
  WriteFile(release, "");
  ASSERT_EQ(WaitWithLimit(daemon, 30s), 0) << ReadFile(err_);
  std::vector<std::string> messages = CleanupMessages();
  ASSERT_EQ(messages.size(), 7u) << ::testing::PrintToString(messages);
  EXPECT_EQ(messages[0], "残留进程数量：: 2");
  for (size_t i = 0; i < leftovers.size(); ++i) {
    std::string p = std::to_string(leftovers[i]);
    EXPECT_EQ(messages[1 + 3 * i], "Start Kill Process: " + p);
    EXPECT_EQ(messages[2 + 3 * i], "Finish Kill Process: " + p);
    EXPECT_EQ(
        messages[3 + 3 * i].rfind(
            "Kill Process nuvradevtools failed with pid " + p + ", error: ", 0),
        0u)
        << messages[3 + 3 * i];
    EXPECT_TRUE(Exists("/proc/" + p));
    kill(leftovers[i], SIGKILL);
    EXPECT_TRUE(WaitGone(leftovers[i], 10s));
  }
}

// Two sessions side by side, both daemon stages adopted by process 1. The
// one whose application ends first cleans up while the other's application
// still runs: the other daemon stage is never a leftover, whether it runs
// from the same bundle (the same executable file) or from another copy (by
// its renamed first argument), and whether its pid is lower or higher.
TEST_F(CleanupTest, AnotherSessionsDaemonStageIsSkipped) {
  struct Case {
    const char* name;
    bool same_bundle;
    bool first_cleans_up;
  } cases[] = {
      {"same bundle, the second session ends first", true, false},
      {"same bundle, the first session ends first", true, true},
      {"another copy, the second session ends first", false, false},
      {"another copy, the first session ends first", false, true},
  };
  Bundle other_copy(dir_.path() + "/other");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Session {
      std::string home, release;
      pid_t daemon = -1;
    } sessions[2];
    for (int i = 0; i < 2; ++i) {
      Session& s = sessions[i];
      s.home = dir_.path() + "/home" + std::to_string(i);
      s.release = dir_.path() + "/release" + std::to_string(i);
      fs::remove_all(s.home);
      fs::remove(s.release);
      const Bundle& bundle = (i == 1 && !c.same_bundle) ? other_copy : *bundle_;
      s.daemon = StartOrphaned(
          DaemonStage(bundle, s.home, {"FAKE_APP_RELEASE=" + s.release}));
      // Renamed, so its application runs.
      ASSERT_TRUE(WaitUntil(
          [&] {
            return ReadFile("/proc/" + std::to_string(s.daemon) + "/cmdline")
                .starts_with(std::string("nuvradevtools Daemon") + '\0');
          },
          10s));
    }
    Session& ends = sessions[c.first_cleans_up ? 0 : 1];
    Session& runs_on = sessions[c.first_cleans_up ? 1 : 0];
    WriteFile(ends.release, "");
    ASSERT_TRUE(WaitGone(ends.daemon, 30s));
    std::vector<std::string> skips = {
        "跳过守护进程 pid: " + std::to_string(sessions[0].daemon),
        "跳过守护进程 pid: " + std::to_string(sessions[1].daemon)};
    std::vector<std::string> want = {"残留进程数量：: 2"};
    Append(&want, skips);
    EXPECT_EQ(CleanupMessagesIn(ends.home), want);

    // Not signalled: it lives on to its own end, cleans up and logs its
    // final line.
    EXPECT_TRUE(Exists("/proc/" + std::to_string(runs_on.daemon)));
    WriteFile(runs_on.release, "");
    ASSERT_TRUE(WaitGone(runs_on.daemon, 30s));
    EXPECT_EQ(CleanupMessagesIn(runs_on.home),
              (std::vector<std::string>{
                  "残留进程数量：: 1",
                  "跳过守护进程 pid: " + std::to_string(runs_on.daemon)}));
  }
}

// A daemon stage started as "./nuvradevtools" (from a shell in
// Contents/MacOS) has a 15-byte first argument, so its rename shows
// "nuvradevtools D". Another copy's clean-up still tells it is a daemon
// stage, and it runs on to its own final line.
TEST_F(CleanupTest, ACutRenameStillMarksADaemonStage) {
  Bundle other_copy(dir_.path() + "/other");
  const std::string first_home = dir_.path() + "/home0",
                    second_home = dir_.path() + "/home1";
  const std::string first_release = dir_.path() + "/release0",
                    second_release = dir_.path() + "/release1";
  Launch first =
      DaemonStage(*bundle_, first_home, {"FAKE_APP_RELEASE=" + first_release});
  first.argv[0] = "./nuvradevtools";
  first.cwd = bundle_->macos;
  pid_t first_daemon = StartOrphaned(first);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadFile("/proc/" + std::to_string(first_daemon) + "/cmdline")
            .starts_with(std::string("nuvradevtools D") + '\0');
      },
      10s));
  pid_t second_daemon = StartOrphaned(DaemonStage(
      other_copy, second_home, {"FAKE_APP_RELEASE=" + second_release}));
  WriteFile(second_release, "");
  ASSERT_TRUE(WaitGone(second_daemon, 30s));
  std::vector<std::string> want = {"残留进程数量：: 2"};
  for (pid_t pid : {std::min(first_daemon, second_daemon),
                    std::max(first_daemon, second_daemon)}) {
    want.push_back("跳过守护进程 pid: " + std::to_string(pid));
  }
  EXPECT_EQ(CleanupMessagesIn(second_home), want);
  EXPECT_TRUE(Exists("/proc/" + std::to_string(first_daemon)));
  WriteFile(first_release, "");
  ASSERT_TRUE(WaitGone(first_daemon, 30s));
  EXPECT_NE(ReadFile(LauncherLog(first_home)).find(kFinalMessage),
            std::string::npos);
}

// A first stage of another launch, adopted by process 1 and held at its
// first line of output (a full pipe), while a clean-up runs: it is the
// launcher's own executable, so it is skipped and survives; a leftover that
// merely carries the product word is terminated in the same run.
TEST_F(CleanupTest, AnotherLaunchsFirstStageIsSkipped) {
  // A launcher file that is executable but not readable makes its processes
  // non-dumpable: their user can't see their executable any more.
  struct Case {
    const char* name;
    fs::perms launcher_mode;
    uid_t user;
  } cases[] = {
      {"the launcher file readable", fs::perms(0755), 0},
      {"the launcher file executable only", fs::perms(0711), kNobody},
  };
  fs::permissions(dir_.path(), fs::perms::all);
  fs::permissions(marks_, fs::perms::all);
  ASSERT_EQ(chown(home_.c_str(), kNobody, kNobody), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ + "/Library");  // its folders of the user before
    fs::permissions(bundle_->launcher, c.launcher_mode);
    std::string fifo = dir_.path() + "/full-" + std::to_string(c.user);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    int full = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(full, 0);
    // Whole pages, then single bytes until not one more fits: the first
    // stage holds at its first line.
    std::string block(4096, 'x');
    while (write(full, block.data(), block.size()) > 0) {
    }
    while (write(full, "x", 1) > 0) {
    }
    Launch first_stage;
    first_stage.uid = c.user;
    first_stage.path = bundle_->launcher;
    first_stage.argv = {bundle_->launcher};
    first_stage.env = BaseEnv(home_);
    first_stage.stdout_path = fifo;
    pid_t held = StartOrphaned(first_stage);
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::error_code ignored;
          return fs::read_symlink("/proc/" + std::to_string(held) + "/exe",
                                  ignored) == bundle_->launcher;
        },
        10s));
    pid_t leftover =
        StartLeftover(Program("nuvradevtools"), "nuvradevtools", {}, c.user);

    Launch daemon = DaemonLaunch();
    daemon.uid = c.user;
    ASSERT_EQ(WaitWithLimit(Start(daemon), 30s), 0);
    ASSERT_LT(held, leftover);
    std::vector<std::string> want = {
        "残留进程数量：: 2", "跳过守护进程 pid: " + std::to_string(held)};
    Append(&want, KillLines("nuvradevtools", leftover));
    EXPECT_EQ(CleanupMessages(), want);
    EXPECT_TRUE(WaitGone(leftover, 10s));
    std::string state = ReadFile("/proc/" + std::to_string(held) + "/stat");
    EXPECT_NE(state.find(") S 1 "), std::string::npos) << state;
    kill(held, SIGKILL);
    close(full);
    EXPECT_TRUE(WaitGone(held, 10s));
  }
}

}  // namespace
}  // namespace e2e
