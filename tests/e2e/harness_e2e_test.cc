// The helpers every end-to-end test stands on: a failure of theirs must
// fail the test that uses them, never let it pass unseen.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

Launch Command(const std::vector<std::string>& argv) {
  Launch launch;
  launch.path = argv.front();
  launch.argv = argv;
  launch.env = {"PATH=/usr/bin:/bin"};
  return launch;
}

TEST(Harness, RefusesToWaitForAFailedStart) {
  pid_t child = Start(Command({"/bin/sh", "-c", "exit 3"}));
  ASSERT_GT(child, 0);
  // waitpid(-1) would reap `child` instead.
  EXPECT_NONFATAL_FAILURE(WaitWithLimit(-1, 1s), "its start failed");
  EXPECT_NONFATAL_FAILURE(WaitGone(-1, 1s), "no process to wait for");
  // A process that is not the caller's child can't be waited for.
  EXPECT_NONFATAL_FAILURE(WaitWithLimit(getppid(), 1s), "waitpid");
  int status = WaitWithLimit(child, 10s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(Harness, NamesTheSetUpStepThatFailed) {
  struct Case {
    const char* name;
    Launch launch;
    const char* failure;
  } cases[] = {
      {"missing program", Command({"/nonexistent/program"}),
       "kExecFailed (execve: No such file or directory)"},
      {"missing folder", Command({"/bin/true"}),
       "kChangeFolderFailed (chdir: No such file or directory)"},
  };
  cases[1].launch.cwd = "/nonexistent/folder";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NONFATAL_FAILURE(WaitWithLimit(Start(c.launch), 10s), c.failure);
  }
}

// ns_init is the command CTest runs for each end-to-end binary: its status
// is that binary's verdict.
TEST(NsInit, ExitsWithItsCommandsStatusOrFailsLoudly) {
  testutil::TempDir dir;
  const std::string err = dir.path() + "/err";
  // A user no other process runs as, allowed one process: ns_init itself
  // runs, its fork fails.
  const uid_t lone_user = UnusedUserId();
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::function<void(Launch*)> setting;
    int want_status;       // -1: any but 0
    const char* want_err;  // on its standard error
  } cases[] = {
      {"command's status", {"/bin/sh", "-c", "exit 3"}, nullptr, 3, ""},
      {"SIGCHLD ignored by its parent",
       {"/bin/sh", "-c", "exit 3"},
       [](Launch* l) { l->ignored_signals = {SIGCHLD}; },
       3,
       ""},
      {"fork fails",
       {"/bin/true"},
       [lone_user](Launch* l) {
         l->uid = lone_user;
         l->process_limit = 1;
       },
       -1,
       "ns_init: fork"},
      {"command missing",
       {"/nonexistent/program"},
       nullptr,
       -1,
       "ns_init: exec"},
  };
  // A copy that every user may run: the build tree may lie in a folder that
  // only its owner may enter (a home of mode 700).
  const std::string ns_init = dir.path() + "/ns_init";
  std::filesystem::copy_file(NS_INIT_PATH, ns_init);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {ns_init};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    Launch launch = Command(argv);
    launch.stderr_path = err;
    if (c.setting) c.setting(&launch);
    int status = WaitWithLimit(Start(launch), 10s);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (c.want_status >= 0) {
      EXPECT_EQ(WEXITSTATUS(status), c.want_status);
    } else {
      EXPECT_NE(WEXITSTATUS(status), 0);
    }
    EXPECT_NE(ReadFile(err).find(c.want_err), std::string::npos)
        << ReadFile(err);
  }
}

}  // namespace
}  // namespace e2e
