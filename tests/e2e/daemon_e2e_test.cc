// The daemon stage end to end: the built launcher started with the run index
// set, against a temporary bundle and home, with the fake application.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  pid_t pid = -1;
  int status = -1;
  std::string out, err, log;
  std::vector<std::string> messages;
  AppRecord app;
};

class DaemonTest : public LauncherTest {
 protected:
  // `parse_log`: split the launcher log into messages, failing on a line
  // that is not the launcher's.
  Outcome Finish(pid_t pid, bool parse_log = true) {
    Outcome outcome;
    outcome.pid = pid;
    outcome.status = WaitWithLimit(pid, 30s);
    outcome.out = ReadFile(out_);
    outcome.err = ReadFile(err_);
    outcome.log = ReadFile(LauncherLog(home_));
    if (parse_log) outcome.messages = LogMessages(outcome.log);
    outcome.app = ReadRecord(record_);
    return outcome;
  }

  Outcome Run(const Launch& launch) { return Finish(Start(launch)); }

  std::vector<std::string> ExpectedAppArgs(const std::vector<std::string>& own,
                                           const std::string& opened) const {
    std::vector<std::string> args = {bundle_->macos + "/vidadove",
                                     bundle_->app_nw};
    args.insert(args.end(), own.begin(), own.end());
    args.push_back("-load-extension=" + bundle_->plugin);
    if (!opened.empty()) args.push_back("--opened-file=" + opened);
    return args;  // the session argument follows
  }

  static void ExpectSessionArgument(const std::string& arg) {
    EXPECT_TRUE(
        std::regex_match(arg, std::regex("--app-session-id=[a-zA-Z]{10}")))
        << arg;
  }
};

TEST_F(DaemonTest, StartsTheApplicationAndLogsEveryStep) {
  // The run time is counted in whole seconds of the wall clock: it lies
  // between 0 and the whole seconds this clock passes around the run.
  const std::time_t before = std::time(nullptr);
  Outcome run = Run(DaemonLaunch({"A", "B"}, {}));
  const std::time_t most_seconds = std::time(nullptr) - before;
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  ASSERT_TRUE(run.app.ok);

  std::vector<std::string> want_args = ExpectedAppArgs({"A", "B"}, "");
  ASSERT_EQ(run.app.args.size(), want_args.size() + 1);
  for (size_t i = 0; i < want_args.size(); ++i)
    EXPECT_EQ(run.app.args[i], want_args[i]);
  ExpectSessionArgument(run.app.args.back());

  // Inherited environment, standard streams only, the daemon as parent.
  EXPECT_EQ(run.app.Env("NUVRAVIDADOVE_DAEMON_IDX"), "1");
  EXPECT_EQ(run.app.Env("HOME"), home_);
  EXPECT_EQ(run.app.fds, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ReadFile(OutputLog(home_, "stdout.log")), "fake app stdout\n");
  EXPECT_EQ(ReadFile(OutputLog(home_, "stderr.log")), "fake app stderr\n");

  EXPECT_EQ(run.out, "GetNUVRAVidadovePath: " + bundle_->macos + "\n");
  EXPECT_TRUE(std::regex_search(
      run.err, std::regex(R"(^\d{4}/\d\d/\d\d [^ :]+:\d+: appNWPath:  )" +
                          bundle_->app_nw + "\n$")))
      << run.err;

  std::string daemon_pid = std::to_string(run.app.ppid);
  std::string app_pid = std::to_string(run.app.pid);
  std::string args_text = "[";
  for (size_t i = 1; i < run.app.args.size(); ++i) {
    args_text += (i > 1 ? " " : "") + run.app.args[i];
  }
  args_text += "]";
  std::vector<std::string> want = {
      "Hi ost...",
      "后台启动: 1 1",
      "开始启动守护进程",
      "vidadovePath:  " + bundle_->macos,
      "启动应用...",
      bundle_->macos + "/vidadove " + args_text,
      daemon_pid + " : 启动NW.js进程成功, pid:  " + app_pid +
          "  vidadoveVersion: 1.2.3",
      "残留进程数量: 0",
      "守护进程(pid:" + daemon_pid + " 发现子进程(" + app_pid +
          ")退出, 共运行了S秒: <nil>",
      " ",
  };
  ASSERT_EQ(run.messages.size(), want.size()) << run.log;
  std::string& final_line = run.messages[want.size() - 2];
  std::smatch seconds;
  ASSERT_TRUE(
      std::regex_search(final_line, seconds, std::regex("共运行了(\\d+)秒")))
      << final_line;
  EXPECT_LE(std::stoll(seconds[1]), most_seconds) << final_line;
  final_line.replace(seconds.position(1), seconds.length(1), "S");
  EXPECT_EQ(run.messages, want) << run.log;
}

TEST_F(DaemonTest, EachLaunchPassesAFreshSessionIdentifier) {
  std::vector<std::string> sessions;
  for (int i = 0; i < 2; ++i) {
    Outcome run = Run(DaemonLaunch());
    ASSERT_TRUE(run.app.ok);
    ExpectSessionArgument(run.app.args.back());
    sessions.push_back(run.app.args.back());
  }
  EXPECT_NE(sessions[0], sessions[1]);
}

TEST_F(DaemonTest, TheApplicationStartsWithNoBlockedOrIgnoredSignal) {
  // As if started by a parent that blocked and ignored them: none of that
  // reaches the application, and the launcher still waits for it.
  Launch launch = DaemonLaunch();
  launch.blocked_signals = {SIGINT, SIGTERM, SIGPIPE, SIGCHLD};
  launch.ignored_signals = {SIGINT, SIGTERM, SIGPIPE, SIGCHLD};
  Outcome run = Run(launch);
  ASSERT_TRUE(run.app.ok);
  // Signals 1-31 (NOTE: glibc's posix_spawn leaves its own internal
  // signals 32 and 33 ignored in every process it starts).
  auto standard = [](const std::string& mask) {
    return std::stoull(mask, nullptr, 16) & 0x7fffffff;
  };
  EXPECT_EQ(standard(run.app.blocked_signals), 0u) << run.app.blocked_signals;
  EXPECT_EQ(standard(run.app.ignored_signals), 0u) << run.app.ignored_signals;
  ASSERT_GE(run.messages.size(), 2u);
  EXPECT_TRUE(run.messages[run.messages.size() - 2].ends_with("秒: <nil>"))
      << run.log;
}

TEST_F(DaemonTest, StartedWithoutStandardStreams) {
  // Its own files then never take descriptors 0-2: the log gets no line
  // meant for standard error, and the application still gets the null
  // device and its two output logs.
  Launch launch = DaemonLaunch();
  launch.close_standard_streams = true;
  Outcome run = Run(launch);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.log.find("appNWPath:"), std::string::npos) << run.log;
  ASSERT_FALSE(run.messages.empty());
  EXPECT_EQ(run.messages.back(), " ");
  ASSERT_TRUE(run.app.ok);
  EXPECT_EQ(run.app.fds, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(run.app.fd_targets, (std::vector<std::string>{
                                    "/dev/null", OutputLog(home_, "stdout.log"),
                                    OutputLog(home_, "stderr.log")}));
}

TEST_F(DaemonTest, StandardStreamsNobodyReadsEndNothing) {
  // The start-up line goes to standard output, the appNWPath line to
  // standard error: writing either to a pipe without a reader must fail
  // quietly, not end the stage by SIGPIPE.
  for (bool broken_stdout : {true, false}) {
    SCOPED_TRACE(broken_stdout ? "standard output" : "standard error");
    std::filesystem::remove(LauncherLog(home_));
    std::filesystem::remove(record_);
    Launch launch = DaemonLaunch();
    launch.broken_stdout = broken_stdout;
    launch.broken_stderr = !broken_stdout;
    Outcome run = Run(launch);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    ASSERT_TRUE(run.app.ok) << run.log;
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back(), " ");
    // The application gets SIGPIPE's default action back.
    EXPECT_EQ(std::stoull(run.app.ignored_signals, nullptr, 16) &
                  (1ull << (SIGPIPE - 1)),
              0u)
        << run.app.ignored_signals;
  }
}

TEST_F(DaemonTest, OpenedFileReachesTheApplicationAsOneArgument) {
  const std::string odd[] = {
      "/Users/u/My Docs/a \"quoted\" 'file'.json",
      "/tmp/$(touch /tmp/nuvra-pwned)`id`;|&.txt",
      "/tmp/line\nbreak\tand tab",
      "/tmp/\xff\xfe not utf-8",
      "-starts-with-dash",
  };
  for (const std::string& path : odd) {
    SCOPED_TRACE(path);
    std::filesystem::remove(record_);
    std::filesystem::remove(LauncherLog(home_));
    // A path with a newline makes a message of two lines: the second has no
    // header, so the log is searched, not split.
    Outcome run =
        Finish(Start(DaemonLaunch({}, {"NUVRAVIDADOVE_OPEN_FILE=" + path})),
               /*parse_log=*/false);
    ASSERT_TRUE(run.app.ok);
    std::vector<std::string> want_args = ExpectedAppArgs({}, path);
    ASSERT_EQ(run.app.args.size(), want_args.size() + 1);
    for (size_t i = 0; i < want_args.size(); ++i)
      EXPECT_EQ(run.app.args[i], want_args[i]);
    EXPECT_NE(run.log.find("Open File: " + path + "\n"), std::string::npos)
        << run.log;
  }
  EXPECT_FALSE(Exists("/tmp/nuvra-pwned"));
}

TEST_F(DaemonTest, EmptyOpenedFileAddsNothing) {
  for (const char* setting : {"NUVRAVIDADOVE_OPEN_FILE=", "UNRELATED=1"}) {
    SCOPED_TRACE(setting);
    std::filesystem::remove(LauncherLog(home_));
    Outcome run = Run(DaemonLaunch({"x"}, {setting}));
    ASSERT_TRUE(run.app.ok);
    EXPECT_EQ(run.app.args.size(), ExpectedAppArgs({"x"}, "").size() + 1);
    for (const std::string& arg : run.app.args)
      EXPECT_EQ(arg.find("--opened-file="), std::string::npos);
    EXPECT_EQ(run.log.find("Open File:"), std::string::npos);
  }
}

TEST_F(DaemonTest, RenamesItselfInTheProcessListWhileTheAppRuns) {
  struct Case {
    std::string argv0;
    std::string cwd;
    std::string want;  // /proc/PID/cmdline up to and with the first NUL
  } cases[] = {
      // 40 bytes: the whole name fits and a NUL follows it.
      {"./././././."
       "/Contents/MacOS/nuvradevtools",
       bundle_->app, "nuvradevtools Daemon"},
      // 8 bytes: the beginning of the name, cut to the argument's length.
      {"./launch", bundle_->macos, "nuvradev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0);
    std::string release = dir_.path() + "/release";
    std::filesystem::remove(release);
    Launch launch = DaemonLaunch({}, {"FAKE_APP_RELEASE=" + release});
    launch.argv[0] = c.argv0;
    launch.cwd = c.cwd;
    pid_t daemon = Start(launch);
    std::string cmdline;
    bool renamed = WaitUntil(
        [&] {
          cmdline = ReadFile("/proc/" + std::to_string(daemon) + "/cmdline");
          return cmdline.compare(0, c.want.size() + 1, c.want + '\0') == 0;
        },
        10s);
    WriteFile(release, "");
    Outcome run = Finish(daemon);
    EXPECT_TRUE(renamed) << cmdline;
    // The argument's storage: never extended, and past the NUL the old
    // bytes stay.
    ASSERT_GE(cmdline.size(), c.argv0.size() + 1);
    EXPECT_EQ(cmdline[c.argv0.size()], '\0');
    if (c.want.size() < c.argv0.size()) {
      EXPECT_EQ(
          cmdline.substr(c.want.size() + 1, c.argv0.size() - c.want.size() - 1),
          c.argv0.substr(c.want.size() + 1));
    }
    ASSERT_TRUE(run.app.ok);
    EXPECT_EQ(run.app.args[1], bundle_->app_nw);
  }
}

// What the daemon's descriptors refer to.
std::vector<std::string> DescriptorTargets(pid_t pid) {
  std::vector<std::string> targets;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code error;
    targets.push_back(std::filesystem::read_symlink(entry.path(), error));
  }
  return targets;
}

TEST_F(DaemonTest, HoldsBothOutputLogsWhileTheApplicationRuns) {
  const std::string release = dir_.path() + "/release";
  pid_t daemon = Start(DaemonLaunch({}, {"FAKE_APP_RELEASE=" + release}));
  ASSERT_TRUE(WaitUntil([&] { return ReadRecord(record_).ok; }, 10s));
  std::vector<std::string> targets = DescriptorTargets(daemon);
  WriteFile(release, "");
  Outcome run = Finish(daemon);
  EXPECT_EQ(run.status, 0);
  for (const char* log : {"stdout.log", "stderr.log"}) {
    EXPECT_NE(std::find(targets.begin(), targets.end(), OutputLog(home_, log)),
              targets.end())
        << log << " in " << ::testing::PrintToString(targets);
  }
}

TEST_F(DaemonTest, TerminationSignalsWhileWaitingAreLoggedAndTheRunCompletes) {
  const std::string release = dir_.path() + "/release";
  pid_t daemon = Start(DaemonLaunch({}, {"FAKE_APP_RELEASE=" + release}));
  ASSERT_TRUE(WaitUntil([&] { return ReadRecord(record_).ok; }, 10s));
  const pid_t app = ReadRecord(record_).pid;
  const std::string app_stat = "/proc/" + std::to_string(app) + "/stat";
  const char* kWaiting = " while the application runs; still waiting for it";
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    const std::string name = signal_number == SIGTERM  ? "SIGTERM"
                             : signal_number == SIGHUP ? "SIGHUP"
                                                       : "SIGINT";
    SCOPED_TRACE(name);
    ASSERT_EQ(kill(daemon, signal_number), 0);
    EXPECT_TRUE(WaitUntil(
        [&] {
          return ReadFile(LauncherLog(home_))
                     .find("received " + name + kWaiting) != std::string::npos;
        },
        10s))
        << ReadFile(LauncherLog(home_));
    // Neither stage was ended by it, nor the application signalled.
    EXPECT_EQ(waitpid(daemon, nullptr, WNOHANG), 0);
    EXPECT_EQ(ReadFile(app_stat).find(") Z "), std::string::npos);
  }
  WriteFile(release, "");
  Outcome run = Finish(daemon);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  std::vector<std::string> tail(run.messages.end() - 6, run.messages.end());
  EXPECT_EQ(tail[0], std::string("received SIGTERM") + kWaiting);
  EXPECT_EQ(tail[1], std::string("received SIGHUP") + kWaiting);
  EXPECT_EQ(tail[2], std::string("received SIGINT") + kWaiting);
  EXPECT_EQ(tail[3], "残留进程数量: 0");
  EXPECT_TRUE(tail[4].starts_with("守护进程(pid:" + std::to_string(daemon) +
                                  " 发现子进程(" + std::to_string(app) +
                                  ")退出, 共运行了"))
      << tail[4];
  EXPECT_TRUE(tail[4].ends_with("秒: <nil>")) << tail[4];
  EXPECT_EQ(tail[5], " ");
}

TEST_F(DaemonTest, AbnormalExitsAreLoggedAndTheRunCompletes) {
  struct Case {
    const char* setting;
    const char* error;
  } cases[] = {
      {"FAKE_APP_EXIT=3", "exit status 3"},
      {"FAKE_APP_SIGNAL=15", "signal: terminated"},
      {"FAKE_APP_SIGNAL=9", "signal: killed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::filesystem::remove(LauncherLog(home_));
    Outcome run = Run(DaemonLaunch({}, {c.setting}));
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    ASSERT_GE(run.messages.size(), 4u);
    size_t n = run.messages.size();
    EXPECT_EQ(run.messages[n - 4], std::string("命令执行异常2  ") + c.error);
    EXPECT_EQ(run.messages[n - 3], "残留进程数量: 0");
    EXPECT_TRUE(run.messages[n - 2].ends_with(std::string("秒: ") + c.error))
        << run.messages[n - 2];
    EXPECT_EQ(run.messages[n - 1], " ");
  }
}

TEST_F(DaemonTest, MissingApplicationEndsTheStageAfterTheStartError) {
  std::filesystem::remove(bundle_->macos + "/vidadove");
  Outcome run = Run(DaemonLaunch({}, {}));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  ASSERT_FALSE(run.messages.empty());
  EXPECT_EQ(run.messages.back(), "命令执行异常1  fork/exec " + bundle_->macos +
                                     "/vidadove: no such file or directory");
  EXPECT_EQ(run.log.find("残留进程数量"), std::string::npos);
  EXPECT_FALSE(run.app.ok);
}

// The application started, and its start was logged with an empty
// version.
void ExpectStartedWithoutVersion(const Outcome& run) {
  ASSERT_TRUE(run.app.ok) << run.log;
  const std::string success =
      std::to_string(run.app.ppid) +
      " : 启动NW.js进程成功, pid:  " + std::to_string(run.app.pid) +
      "  vidadoveVersion: ";
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(), success),
            run.messages.end())
      << run.log;
}

TEST_F(DaemonTest, UnreadableManifestGivesAnEmptyVersion) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
    const char* read_error;  // nullptr: the file reads, its content is bad
  } cases[] = {
      {"missing", [](const std::string& p) { std::filesystem::remove(p); },
       "no such file or directory"},
      {"a folder",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       "is a directory"},
      // None of these may hold the launch or take its memory.
      {"a link to /dev/zero",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_symlink("/dev/zero", p);
       },
       "not a regular file: a character device"},
      {"a sparse terabyte",
       [](const std::string& p) {
         std::filesystem::resize_file(p, std::uintmax_t{1} << 40);
       },
       "larger than 8388608 bytes"},
      {"one byte past the limit",
       [](const std::string& p) {
         WriteFile(p, R"({"version": "1", "x": ")" + std::string(8 << 20, 'x') +
                          "\"}");
       },
       "larger than 8388608 bytes"},
      {"binary",
       [](const std::string& p) {
         WriteFile(p, std::string("\0\xff{\"version\"", 12));
       },
       nullptr},
      {"no version",
       [](const std::string& p) { WriteFile(p, R"({"name": "x"})"); }, nullptr},
  };
  std::string manifest = bundle_->app_nw + "/package.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(manifest);
    WriteFile(manifest, "{}");
    c.spoil(manifest);
    std::filesystem::remove(LauncherLog(home_));
    Outcome run = Run(DaemonLaunch({}, {}));
    ExpectStartedWithoutVersion(run);
    bool logged = run.log.find("[getPackageJsonInfo]read " + manifest +
                               ", err: ") != std::string::npos;
    EXPECT_EQ(logged, c.read_error != nullptr) << run.log;
    if (c.read_error) {
      EXPECT_NE(run.log.find(c.read_error), std::string::npos) << run.log;
    }
    EXPECT_EQ(run.messages.back(), " ");
  }
}

// A stage that can't go on (an allocation that fails: the preloaded malloc
// fails every request of 96 KiB or more after the first `succeeding`) ends
// with status 1 and its reason logged, never with SIGABRT. The launcher's
// one large argument is the first such request, its copy for the
// application's argument list the second.
TEST_F(DaemonTest, AFailedAllocationEndsTheStageWithItsReason) {
  if (testutil::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's malloc can't be replaced";
  }
  const std::string failure = "the launch failed: std::bad_alloc";
  struct Case {
    int succeeding;
    bool in_launcher_log;  // else on standard error: the log is not open yet
  } cases[] = {{0, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.succeeding);
    std::filesystem::remove(LauncherLog(home_));
    std::filesystem::remove(record_);
    Outcome run = Finish(
        Start(DaemonLaunch(
            {std::string(100 << 10, 'a')},
            {PreloadEntry(FAILING_MALLOC_PATH, dir_.path()),
             "NUVRA_FAILING_MALLOC=98304 " + std::to_string(c.succeeding)})),
        /*parse_log=*/false);
    ASSERT_TRUE(WIFEXITED(run.status))
        << "killed by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_NE((c.in_launcher_log ? run.log : run.err).find(failure),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(run.app.ok);
  }
}

// The manifest is optional: a manifest within the limit that can't have
// the memory its read needs (the preloaded malloc fails every request of
// 8,000,000 bytes or more) fails like an unreadable one, and the
// application starts without a version.
TEST_F(DaemonTest, AFailedAllocationForTheManifestLeavesTheVersionOnly) {
  if (testutil::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's malloc can't be replaced";
  }
  const std::string manifest = bundle_->app_nw + "/package.json";
  const std::string head = R"({"version": "1.2.3", "x": ")";
  WriteFile(manifest,
            head + std::string((8 << 20) - head.size() - 2, 'x') + "\"}");
  ASSERT_EQ(std::filesystem::file_size(manifest), 8u << 20);
  Outcome run =
      Run(DaemonLaunch({}, {PreloadEntry(FAILING_MALLOC_PATH, dir_.path()),
                            "NUVRA_FAILING_MALLOC=8000000 0"}));
  EXPECT_NE(run.log.find("[getPackageJsonInfo]read " + manifest +
                         ", err: std::bad_alloc"),
            std::string::npos)
      << run.log;
  ExpectStartedWithoutVersion(run);
  EXPECT_EQ(run.messages.back(), " ");
}

// The manifest's parser runs the kernel the build chose: neither a probe
// of the processor nor simdjson's own variable picks another (one it
// doesn't know makes every parse fail).
TEST_F(DaemonTest, TheManifestIsReadWhateverKernelTheEnvironmentNames) {
  Outcome run =
      Run(DaemonLaunch({}, {"SIMDJSON_FORCE_IMPLEMENTATION=no such kernel"}));
  ASSERT_TRUE(run.app.ok) << run.log;
  EXPECT_NE(run.log.find("  vidadoveVersion: 1.2.3"), std::string::npos)
      << run.log;
}

// Each file the launcher opens may be a FIFO. Opening one never blocks: a
// log FIFO nobody reads counts as a file that can't be opened, one with a
// reader works as a file does; the manifest is read only from a regular
// file, so a FIFO there is refused at once, whoever holds it open.
TEST_F(DaemonTest, FifosNeverHoldTheLaunch) {
  const std::string manifest = bundle_->app_nw + "/package.json";
  struct Case {
    const char* name;
    std::string path;  // made a FIFO
    int peer_flags;    // how the test opens it first and holds it; -1: nobody
    int want_status;
    const char* want_text;  // in the launcher log, or in its stderr on status 1
  } cases[] = {
      {"stdout.log nobody reads", OutputLog(home_, "stdout.log"), -1, 0,
       nullptr},
      {"stderr.log nobody reads", OutputLog(home_, "stderr.log"), -1, 0,
       nullptr},
      {"stdout.log with a reader", OutputLog(home_, "stdout.log"),
       O_RDONLY | O_NONBLOCK, 0, nullptr},
      {"package.json nobody writes", manifest, -1, 0,
       ": not a regular file: a FIFO"},
      {"package.json with a silent writer", manifest, O_WRONLY, 0,
       ": not a regular file: a FIFO"},
      {"launcher.log nobody reads", LauncherLog(home_), -1, 1,
       "open log file error open "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(OutputLog(home_, ""));
    std::filesystem::create_directories(OutputLog(home_, ""));
    std::filesystem::remove(manifest);
    WriteFile(manifest, R"({"version": "1.2.3"})");
    std::filesystem::remove(c.path);
    std::filesystem::remove(record_);
    ASSERT_EQ(mkfifo(c.path.c_str(), 0666), 0);
    // The peer is there before the launcher opens the FIFO. A writer needs
    // a reader to open, held only until the writer's open is done.
    int peer = -1;
    if (c.peer_flags == O_WRONLY) {
      int until_open = open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(until_open, 0);
      peer = open(c.path.c_str(), O_WRONLY);
      ASSERT_GE(peer, 0);
      close(until_open);
    } else if (c.peer_flags >= 0) {
      peer = open(c.path.c_str(), c.peer_flags);
      ASSERT_GE(peer, 0);
    }
    pid_t launcher = Start(DaemonLaunch({}, {}));
    if (c.want_status == 1) {
      // The launcher log itself: nothing reads it (the test must not block
      // on it either).
      int status = WaitWithLimit(launcher, 30s);
      ASSERT_TRUE(WIFEXITED(status)) << "held or killed";
      EXPECT_EQ(WEXITSTATUS(status), 1);
      std::string err = ReadFile(err_);
      EXPECT_NE(err.find(c.want_text), std::string::npos) << err;
      EXPECT_NE(err.find("a FIFO with no reader"), std::string::npos) << err;
      EXPECT_FALSE(ReadRecord(record_).ok);
      std::filesystem::remove(c.path);
      continue;
    }
    Outcome run = Finish(launcher, /*parse_log=*/false);
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.app.ok) << run.log;
    EXPECT_NE(run.log.find(kFinalMessage), std::string::npos) << run.log;
    if (c.want_text) {
      EXPECT_NE(run.log.find(c.want_text), std::string::npos) << run.log;
    }
    if (c.peer_flags == O_WRONLY) {
      // The writer still holds it open: the launch did not wait for it.
      close(peer);
    } else if (peer >= 0) {
      // The application's output came through the FIFO.
      char buffer[256];
      ssize_t n = read(peer, buffer, sizeof buffer);
      EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "fake app stdout\n");
      close(peer);
    } else if (c.path == OutputLog(home_, "stdout.log")) {
      EXPECT_EQ(run.app.fd_targets.at(1), "/dev/null");
    } else if (c.path == OutputLog(home_, "stderr.log")) {
      EXPECT_EQ(run.app.fd_targets.at(2), "/dev/null");
    }
  }
}

TEST_F(DaemonTest, LauncherLogSizeLimit) {
  struct Case {
    size_t size;
    bool kept;
  } cases[] = {{1048576, true}, {1048577, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::filesystem::create_directories(
        std::filesystem::path(LauncherLog(home_)).parent_path());
    WriteFile(LauncherLog(home_), std::string(c.size - 1, 'x') + "\n");
    Finish(Start(DaemonLaunch({}, {})), /*parse_log=*/false);
    std::string log = ReadFile(LauncherLog(home_));
    EXPECT_EQ(log.compare(0, 10, std::string(10, 'x')) == 0, c.kept);
    EXPECT_NE(log.find("Hi ost..."), std::string::npos);
  }
}

// Another launch's start-up removes a log grown past the limit while this
// daemon stage waits: the daemon's later lines, its final one included, go
// to the new file.
TEST_F(DaemonTest, ARemovedLogIsFollowedToTheNewFile) {
  const std::string release = dir_.path() + "/release";
  pid_t daemon = Start(DaemonLaunch({}, {"FAKE_APP_RELEASE=" + release}));
  ASSERT_TRUE(WaitUntil([&] { return ReadRecord(record_).ok; }, 10s));
  {
    std::ofstream grow(LauncherLog(home_), std::ios::app);
    grow << std::string(1048577, 'x') << "\n";
  }
  Launch other = DaemonLaunch();
  other.env.push_back("FAKE_APP_RECORD=" + dir_.path() + "/other-record");
  ASSERT_EQ(WaitWithLimit(Start(other), 30s), 0);
  std::string renewed = ReadFile(LauncherLog(home_));
  ASSERT_LT(renewed.size(), 1048576u) << "the log was not removed";
  WriteFile(release, "");
  Outcome run = Finish(daemon);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(
      run.log.find("守护进程(pid:" + std::to_string(daemon) + " 发现子进程("),
      std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("xxxxxxxx"), std::string::npos);
}

TEST_F(DaemonTest, UnopenableLogEndsWithStatusOne) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;  // given the home folder
  } cases[] = {
      {"home is a file",
       [](const std::string& h) {
         std::filesystem::remove_all(h);
         WriteFile(h, "x");
       }},
      {"log folder is a dangling link",
       [](const std::string& h) {
         std::string data = h + "/Library/Application Support/NUVRA-Vidadove";
         std::filesystem::create_directories(data);
         std::filesystem::create_symlink(h + "/nowhere/at/all",
                                         data + "/NUVRAappLog");
       }},
      {"log is a folder",
       [](const std::string& h) {
         std::filesystem::create_directories(LauncherLog(h));
       }},
  };
  // The launcher's /dev, whose `log` socket receives its syslog(3) messages.
  const std::string devices = dir_.path() + "/dev";
  std::filesystem::create_directories(devices);
  WriteFile(devices + "/null", "");
  const int system_log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(system_log, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = devices + "/log";
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(
      bind(system_log, reinterpret_cast<sockaddr*>(&address), sizeof address),
      0);
  timeval patience{10, 0};
  ASSERT_EQ(setsockopt(system_log, SOL_SOCKET, SO_RCVTIMEO, &patience,
                       sizeof patience),
            0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    c.spoil(home_);
    Launch launch = DaemonLaunch({}, {});
    launch.device_folder = devices;
    Outcome run = Run(launch);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    std::smatch failure;
    ASSERT_TRUE(std::regex_search(
        run.err, failure,
        std::regex(
            R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (open log file error open (.*): .+)\n)")))
        << run.err;
    EXPECT_EQ(failure[2], LauncherLog(home_));
    EXPECT_FALSE(run.app.ok);  // the application is never started
    // The same message in the system log, under the launcher's name: the
    // log's path and the reason.
    char datagram[4096];
    ssize_t n = recv(system_log, datagram, sizeof datagram, 0);
    ASSERT_GT(n, 0) << "nothing reached the system log";
    std::string logged(datagram, static_cast<size_t>(n));
    EXPECT_NE(logged.find(" nuvradevtools[" + std::to_string(run.pid) +
                          "]: " + failure[1].str()),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.rfind("<11>", 0), 0u) << logged;  // user, error
  }
  close(system_log);
}

// A Unix socket of `type` bound at `path` that reads nothing and takes no
// more: a datagram socket whose queue is full, or a stream socket whose
// listen backlog is. `peers` keeps the filling ends open.
int StalledSocket(int type, const std::string& path, std::vector<int>* peers) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::strcpy(address.sun_path, path.c_str());
  const sockaddr* where = reinterpret_cast<sockaddr*>(&address);
  const int listener = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, where, sizeof address) != 0) return -1;
  if (type == SOCK_STREAM && listen(listener, 0) != 0) return -1;
  for (int tries = 0; tries < 100000; ++tries) {
    const int peer = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (peer < 0) return -1;
    peers->push_back(peer);
    if (connect(peer, where, sizeof address) != 0) {
      return errno == EAGAIN ? listener : -1;  // the backlog is full
    }
    if (type != SOCK_DGRAM) continue;
    while (send(peer, "x", 1, MSG_DONTWAIT) == 1) {
    }
    return errno == EAGAIN ? listener : -1;  // the queue is full
  }
  return -1;
}

TEST_F(DaemonTest, AStalledSystemLoggerDoesNotHoldTheFailedLaunch) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"datagram socket, queue full", SOCK_DGRAM},
               {"stream socket, backlog full", SOCK_STREAM}};
  std::filesystem::remove_all(home_);
  WriteFile(home_, "a file where the home folder should be");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string devices = dir_.path() + "/dev-" + std::to_string(c.type);
    std::filesystem::create_directories(devices);
    WriteFile(devices + "/null", "");
    std::vector<int> peers;
    const int logger = StalledSocket(c.type, devices + "/log", &peers);
    ASSERT_GE(logger, 0) << strerror(errno);
    Launch launch = DaemonLaunch();
    launch.device_folder = devices;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Start(launch);
    const int status = WaitWithLimit(pid, 10s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status)) << "the launch did not end";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_LT(took, 3s);
    EXPECT_NE(ReadFile(err_).find("open log file error"), std::string::npos);
    for (int peer : peers) close(peer);
    close(logger);
  }
}

TEST_F(DaemonTest, WithoutHomeTheLogLandsBelowTheCurrentFolder) {
  for (const char* home : std::initializer_list<const char*>{"", nullptr}) {
    SCOPED_TRACE(home == nullptr ? "unset" : "empty");
    std::string cwd = dir_.path() + "/cwd" + (home == nullptr ? "1" : "2");
    std::filesystem::create_directories(cwd);
    Launch launch = DaemonLaunch({}, {});
    launch.env.erase(launch.env.begin());  // HOME
    if (home != nullptr) launch.env.push_back("HOME=");
    launch.cwd = cwd;
    Run(launch);
    EXPECT_NE(ReadFile(LauncherLog(cwd)).find("Hi ost..."), std::string::npos);
  }
}

TEST_F(DaemonTest, ProgramFolderFromRelativeNamesAndPwd) {
  std::string link = dir_.path() + "/link";
  std::filesystem::create_directory_symlink(bundle_->macos, link);
  struct Case {
    std::string argv0, cwd;
    std::vector<std::string> env;
    std::string want;
  } cases[] = {
      {"nuvradevtools", bundle_->macos, {}, bundle_->macos},
      {"Contents/MacOS/nuvradevtools", bundle_->app, {}, bundle_->macos},
      // $PWD names the same folder through a link: it is kept as it is.
      {"./nuvradevtools", link, {"PWD=" + link}, link},
      // $PWD naming another folder is ignored.
      {"./nuvradevtools",
       bundle_->macos,
       {"PWD=" + dir_.path()},
       bundle_->macos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv0 + " in " + c.cwd);
    Launch launch = DaemonLaunch({}, c.env);
    launch.argv[0] = c.argv0;
    launch.cwd = c.cwd;
    Outcome run = Run(launch);
    EXPECT_EQ(run.out, "GetNUVRAVidadovePath: " + c.want + "\n");
    ASSERT_TRUE(run.app.ok);
    EXPECT_EQ(run.app.args[0], c.want + "/vidadove");
  }
}

TEST_F(DaemonTest, StageChoiceFromTheRunIndex) {
  struct Case {
    const char* value;
    const char* logged;
    bool daemon;
  } cases[] = {
      {"1", "1", true},  {"7", "7", true},
      {"+1", "1", true}, {"01", "1", true},
      {"0", "0", false}, {"-3", "-3", false},
      {"", "0", false},  {" 1", "0", false},
      {"x", "0", false}, {"99999999999999999999", "9223372036854775807", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::filesystem::remove(LauncherLog(home_));
    Launch launch = DaemonLaunch({}, {});
    for (std::string& entry : launch.env) {
      if (entry.starts_with("NUVRAVIDADOVE_DAEMON_IDX=")) {
        entry = std::string("NUVRAVIDADOVE_DAEMON_IDX=") + c.value;
      }
    }
    Outcome run = Run(launch);
    if (!c.daemon) {
      // Without a display the first stage starts the daemon stage directly;
      // let it finish before the next case begins a new log.
      ASSERT_TRUE(WaitForFinalMessage(home_, 30s))
          << "no final message in " << ReadFile(LauncherLog(home_));
      run.messages = LogMessages(ReadFile(LauncherLog(home_)));
    }
    ASSERT_GE(run.messages.size(), 3u) << run.log;
    EXPECT_EQ(run.messages[1], std::string("后台启动: 1 ") + c.logged);
    EXPECT_EQ(run.messages[2], c.daemon ? "开始启动守护进程" : "开始启动应用");
  }
}

}  // namespace
}  // namespace e2e
