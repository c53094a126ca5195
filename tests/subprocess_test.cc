/*
 * Checks how child processes are started and how their end is put into words, first on made-up
 * wait statuses and then with real children. A fake application writes the arguments and
 * descriptors it received to a record file, and the system's true program serves where only
 * success matters. Each successful Spawn is followed by WaitForExit, which reaps the child; the
 * record is read only after that, when the child has finished writing it.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "file_util.h"
#include "test_util.h"

namespace nuvra {
namespace {

// Wait statuses as the kernel encodes them.
int Exited(int code) { return code << 8; }
// The low seven bits hold the signal and 0x80 marks a core dump, so SIGSEGV (11) with a core is
// 0x8b.
int Signalled(int sig, bool core) { return sig | (core ? 0x80 : 0); }

// Status 0 is no error at all. A signal without a name of its own, such as 64, is worded by its
// number.
TEST(ExitStateError, WordsExitStatusesAndSignals) {
  struct Case {
    int status;
    const char* want;  // nullptr: no error
  } cases[] = {
      {Exited(0), nullptr},
      {Exited(3), "exit status 3"},
      {Exited(255), "exit status 255"},
      {Signalled(SIGTERM, false), "signal: terminated"},
      {Signalled(SIGKILL, false), "signal: killed"},
      {Signalled(SIGSEGV, true), "signal: segmentation fault (core dumped)"},
      {Signalled(SIGINT, false), "signal: interrupt"},
      {Signalled(SIGHUP, false), "signal: hangup"},
      {Signalled(64, false), "signal: signal 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Error err = ExitStateError(c.status);
    if (c.want == nullptr) {
      EXPECT_FALSE(err);
    } else {
      EXPECT_EQ(err.text(), c.want);
    }
  }
}

// The "fd N TARGET" lines of a fake application's record.
std::vector<std::string> DescriptorLines(const std::string& record) {
  std::vector<std::string> lines;
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);) {
    // Keeps the order of the record, so comparing the result also checks the order of the
    // descriptors.
    if (line.starts_with("fd ")) lines.push_back(line);
  }
  return lines;
}

TEST(Spawn, ChildGetsOnlyItsThreeStandardStreams) {
  testutil::TempDir dir;
  const std::string folder = dir.path();
  std::string record = folder + "/record";
  // A descriptor the parent leaves inheritable, as a library might.
  int leaked = ::open("/dev/null", O_RDONLY);
  // If the child inherited this descriptor, its record would show a fourth "fd" line.
  ASSERT_GE(leaked, 0);
  OpenResult out = OpenForAppend(folder + "/out", 0666);
  ASSERT_FALSE(out.error);

  SpawnRequest request;
  request.path = FAKE_APP_PATH;
  request.argv = {FAKE_APP_PATH, "a b", ""};
  request.env = {"FAKE_APP_RECORD=" + record, "FAKE_APP_EXIT=4"};
  // Standard input and error are left unset and must end up on the null device. The descriptor
  // still belongs to out, which has to stay alive until Spawn has returned.
  request.stdout_fd = out.fd.get();
  SpawnResult started = Spawn(request);
  ASSERT_FALSE(started.error) << started.error.text();
  Error exit = WaitForExit(started.pid);
  EXPECT_EQ(exit.ToString(), "exit status 4");
  std::string lines = testutil::ReadFile(record);
  // Exactly the three standard streams: the null device and the given file.
  EXPECT_EQ(DescriptorLines(lines),
            (std::vector<std::string>{"fd 0 " + testutil::Hex("/dev/null"),
                                      "fd 1 " + testutil::Hex(folder + "/out"),
                                      "fd 2 " + testutil::Hex("/dev/null")}))
      << lines;
  // "a b" and "" arrive as two arguments: 6120 62 and an empty hex text.
  EXPECT_NE(lines.find("arg 612062\narg \n"), std::string::npos) << lines;
  EXPECT_EQ(testutil::ReadFile(folder + "/out"), "fake app stdout\n");
  ::close(leaked);
}

// A program that can't be executed is reported by Spawn itself, with pid -1, so there is no child
// to wait for.
TEST(Spawn, StartFailuresAreErrors) {
  SpawnRequest missing;
  missing.path = "/nonexistent/vidadove";
  missing.argv = {missing.path};
  SpawnResult started = Spawn(missing);
  EXPECT_EQ(started.pid, -1);
  EXPECT_EQ(started.error.text(),
            "fork/exec /nonexistent/vidadove: no such file or directory");

  SpawnRequest bare;  // a bare name is only searched for when asked
  bare.path = "true";
  bare.argv = {"true"};
  // Without the search, "true" is a path in the current folder, so this expects no such program
  // there.
  EXPECT_TRUE(Spawn(bare).error);
  bare.search_path = true;
  SpawnResult found = Spawn(bare);
  ASSERT_FALSE(found.error) << found.error.text();
  EXPECT_FALSE(WaitForExit(found.pid));
}

// The search goes along the launcher's own PATH, whatever the new process's
// environment says.
TEST(Spawn, SearchesTheLaunchersOwnPath) {
  testutil::TempDir dir;
  const std::string program = "nuvra-only-here";
  ASSERT_EQ(::symlink("/bin/true", (dir.path() + "/" + program).c_str()), 0);
  // Copied into a string because the setenv calls below may invalidate the pointer that getenv
  // returns.
  const std::string own_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  // The link is reachable through just one of the two PATHs in each row, so success shows which
  // one was searched.
  struct Case {
    const char* name;
    std::string own_path, env_path;
    bool found;
  } cases[] = {
      {"in the new process's PATH only", "/usr/bin:/bin", dir.path(), false},
      {"in the launcher's PATH only", dir.path(), "/usr/bin:/bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::setenv("PATH", c.own_path.c_str(), 1), 0);
    SpawnRequest request;
    request.path = program;
    request.search_path = true;
    request.argv = {program};
    request.env = {"PATH=" + c.env_path};
    // PATH belongs to the whole test process, so the saved value is put back right after the call,
    // before a check can fail.
    SpawnResult started = Spawn(request);
    ::setenv("PATH", own_path.c_str(), 1);
    EXPECT_EQ(!started.error, c.found) << started.error.ToString();
    if (!started.error) {
      EXPECT_FALSE(WaitForExit(started.pid));
    }
  }
}

}  // namespace
}  // namespace nuvra
