// The full two-stage launch end to end: the built launcher started as the
// system starts it, its GNUstep first stage on a private X server, and the
// daemon stage it starts. Runs in a PID namespace of its own whose process 1
// is ns_init, so the daemon stage is adopted by it as by the system's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>

#include "harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Launched {
  int first_stage_status = -1;
  pid_t daemon = -1;
  std::string log;
  std::vector<std::string> messages;
  AppRecord app;
};

class FirstStageTest : public LauncherTest {
 protected:
  static void SetUpTestSuite() { x_server_ = new XServer(); }
  static void TearDownTestSuite() { delete x_server_; }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LauncherTest::SetUp());
    ASSERT_FALSE(x_server_->display().empty()) << "Xvfb did not start";
    fs::create_directories(tmp_);
  }

  Launch FirstStage(const std::vector<std::string>& args,
                    const std::vector<std::string>& extra_env = {}) {
    Launch launch;
    launch.path = bundle_->launcher;
    launch.argv = {bundle_->launcher};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    // GNUstep keeps sockets under $TMP: a short one of this test's own.
    launch.env = BaseEnv(
        home_, {"DISPLAY=" + x_server_->display(), "TMP=" + tmp_,
                "FAKE_APP_RECORD=" + record_, "FAKE_APP_RELEASE=" + release_});
    launch.env.insert(launch.env.end(), extra_env.begin(), extra_env.end());
    return launch;
  }

  // Runs the first stage, then waits for the daemon stage it started. The
  // application runs until the first stage has ended, as a real one would;
  // `while_app_runs` is then called with the daemon stage's pid.
  Launched Run(
      const Launch& launch,
      const std::function<void(pid_t daemon)>& while_app_runs = nullptr) {
    Launched run;
    fs::remove(release_);
    run.first_stage_status = WaitWithLimit(Start(launch), 30s);
    std::smatch started;
    std::string log = ReadFile(LauncherLog(home_));
    if (std::regex_search(log, started,
                          std::regex("启动守护进程成功, pid:  (\\d+)"))) {
      run.daemon = std::stoi(started[1]);
    }
    if (while_app_runs) {
      EXPECT_TRUE(WaitUntil(
          [&] {
            return ReadFile(LauncherLog(home_)).find("启动NW.js进程成功") !=
                   std::string::npos;
          },
          10s));
      while_app_runs(run.daemon);
    }
    WriteFile(release_, "");
    WaitForFinalMessage(home_, 30s);
    run.log = ReadFile(LauncherLog(home_));
    if (run.daemon > 0) {
      EXPECT_TRUE(WaitGone(run.daemon, 10s));
    }
    run.messages = LogMessages(run.log);
    run.app = ReadRecord(record_);
    return run;
  }

  // The application's arguments after its program name and package folder.
  static std::vector<std::string> PassedArgs(const AppRecord& app) {
    return std::vector<std::string>(
        app.args.begin() + std::min<size_t>(2, app.args.size()),
        app.args.end());
  }

  std::vector<std::string> Tail(const std::vector<std::string>& own,
                                const std::string& opened) {
    std::vector<std::string> args = own;
    args.push_back("-load-extension=" + bundle_->plugin);
    if (!opened.empty()) args.push_back("--opened-file=" + opened);
    return args;
  }

  static void ExpectHandOver(const AppRecord& app, const std::string& opened) {
    int count = 0;
    EXPECT_EQ(app.Env("NUVRAVIDADOVE_DAEMON_IDX", &count), "1");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(app.Env("SUB_PROCESS", &count), "1");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(app.Env("NUVRAVIDADOVE_OPEN_FILE", &count), opened);
    EXPECT_EQ(count, opened.empty() ? 0 : 1);
  }

  void ExpectArgs(const AppRecord& app, const std::vector<std::string>& own,
                  const std::string& opened) {
    std::vector<std::string> passed = PassedArgs(app);
    ASSERT_FALSE(passed.empty());
    EXPECT_TRUE(std::regex_match(passed.back(),
                                 std::regex("--app-session-id=[a-zA-Z]{10}")));
    passed.pop_back();
    EXPECT_EQ(passed, Tail(own, opened));
  }

  static XServer* x_server_;
  std::string tmp_ = dir_.path() + "/t";
  std::string release_ = dir_.path() + "/release";
};

XServer* FirstStageTest::x_server_ = nullptr;

// A display number no X server listens on.
std::string UnservedDisplay() {
  for (int number = 977;; ++number) {
    if (!Exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
        !Exists("/tmp/.X" + std::to_string(number) + "-lock")) {
      return ":" + std::to_string(number);
    }
  }
}

TEST_F(FirstStageTest, WithoutADocument) {
  // The daemon stage, which stays while the application runs, never maps
  // the toolkit the first stage loaded.
  std::string maps;
  Launched run = Run(FirstStage({}), [&](pid_t daemon) {
    maps = ReadFile("/proc/" + std::to_string(daemon) + "/maps");
  });
  EXPECT_NE(maps.find("/nuvradevtools"), std::string::npos) << maps;
  EXPECT_FALSE(std::regex_search(
      maps,
      std::regex("gnustep|libobjc|libX11|nuvraappshell", std::regex::icase)))
      << maps;
  ASSERT_TRUE(WIFEXITED(run.first_stage_status));
  EXPECT_EQ(WEXITSTATUS(run.first_stage_status), 0);
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, "");
  ExpectArgs(run.app, {}, "");
  EXPECT_EQ(run.app.fds, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(run.app.ppid, run.daemon);

  // The first stage's lines, in order; the daemon stage's may come between
  // its last ones. "后台启动: 1 0" is the first stage's: the daemon logs 1 1.
  const std::regex started("\\d+ : 启动守护进程成功, pid:  " +
                           std::to_string(run.daemon));
  std::vector<std::string> first_stage;
  for (const std::string& m : run.messages) {
    if (m == "后台启动: 1 0" || m == "开始启动应用" || m == "应用启动完成" ||
        std::regex_match(m, started)) {
      first_stage.push_back(m);
    }
  }
  ASSERT_FALSE(run.messages.empty());
  EXPECT_EQ(run.messages[0], "Hi ost...");
  ASSERT_EQ(first_stage.size(), 4u) << run.log;
  EXPECT_EQ(
      std::vector<std::string>(first_stage.begin(), first_stage.begin() + 3),
      (std::vector<std::string>{"后台启动: 1 0", "开始启动应用",
                                "应用启动完成"}));
  EXPECT_TRUE(std::regex_match(first_stage[3], started)) << first_stage[3];
  // Adopted by process 1, the daemon stage finds and skips itself.
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(),
                      "跳过守护进程 pid: " + std::to_string(run.daemon)),
            run.messages.end())
      << run.log;
}

TEST_F(FirstStageTest, OneDocumentWithShellCharacters) {
  std::string document =
      dir_.path() + "/My \"quoted\" 'doc' $(touch /tmp/nuvra-x) `id`.json";
  WriteFile(document, "{}");
  Launched run = Run(FirstStage({document}));
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, document);
  ExpectArgs(run.app, {document}, document);
  EXPECT_NE(std::find(run.messages.begin(), run.messages.end(),
                      "应用打开文件: " + document),
            run.messages.end());
  EXPECT_FALSE(Exists("/tmp/nuvra-x"));
}

TEST_F(FirstStageTest, SeveralDocumentsHandOverTheLast) {
  std::string a = dir_.path() + "/a.json", b = dir_.path() + "/b.json";
  Launched run = Run(FirstStage({a, b}));
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, b);
  ExpectArgs(run.app, {a, b}, b);
  auto first =
      std::find(run.messages.begin(), run.messages.end(), "应用打开文件: " + a);
  auto second =
      std::find(run.messages.begin(), run.messages.end(), "应用打开文件: " + b);
  EXPECT_LT(first, second);
  EXPECT_NE(second, run.messages.end());
}

TEST_F(FirstStageTest, OptionsAreNotTheToolkitsToActOn) {
  // GNUstep would delete a -GSTempPath file and print and quit for -NSPrint;
  // both are the application's arguments, passed on untouched.
  std::string kept = dir_.path() + "/kept.json";
  WriteFile(kept, "{}");
  std::vector<std::string> args = {"-GSTempPath", kept, "-NSPrint", kept};
  Launched run = Run(FirstStage(args));
  ASSERT_TRUE(WIFEXITED(run.first_stage_status));
  EXPECT_EQ(WEXITSTATUS(run.first_stage_status), 0);
  EXPECT_TRUE(Exists(kept));
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, "");
  ExpectArgs(run.app, args, "");
}

TEST_F(FirstStageTest, InheritedHandOverVariables) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string want_opened;
  } cases[] = {
      {"inherited file, no document",
       {"NUVRAVIDADOVE_OPEN_FILE=/old.json"},
       {},
       "/old.json"},
      {"inherited file and a document",
       {"NUVRAVIDADOVE_OPEN_FILE=/old.json"},
       {"/new.json"},
       "/new.json"},
      {"inherited index 0",
       {"NUVRAVIDADOVE_DAEMON_IDX=0", "SUB_PROCESS=5"},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    fs::remove(LauncherLog(home_));
    Launched run = Run(FirstStage(c.args, c.env));
    ASSERT_TRUE(run.app.ok) << run.log;
    ExpectHandOver(run.app, c.want_opened);
    ExpectArgs(run.app, c.args, c.want_opened);
    EXPECT_EQ(run.messages.at(1), "后台启动: 1 0");
  }
}

TEST_F(FirstStageTest, InheritedDescriptorsStayBehind) {
  int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 3);
  Launch launch = FirstStage({});
  launch.keep_fds = {leaked};
  Launched run = Run(launch);
  close(leaked);
  ASSERT_TRUE(run.app.ok) << run.log;
  EXPECT_EQ(run.app.fds, (std::vector<int>{0, 1, 2}));
}

TEST_F(FirstStageTest, WithoutTheShellTheDaemonStageStillStarts) {
  struct Case {
    const char* name;
    std::function<void(Launch*)> spoil;
    const char* reason;
  } cases[] = {
      {"no display",
       [](Launch* l) {
         l->env.erase(std::remove_if(l->env.begin(), l->env.end(),
                                     [](const std::string& e) {
                                       return e.starts_with("DISPLAY=");
                                     }),
                      l->env.end());
       },
       "no display: DISPLAY is not set"},
      {"a display nobody serves",
       [](Launch* l) {
         for (std::string& e : l->env) {
           if (e.starts_with("DISPLAY=")) e = "DISPLAY=" + UnservedDisplay();
         }
       },
       "no display: cannot open display :"},
      {"no module",
       [this](Launch*) { fs::remove(bundle_->macos + "/libnuvraappshell.so"); },
       "libnuvraappshell.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record_);
    fs::remove(LauncherLog(home_));
    Launch launch = FirstStage({"/doc.json"});
    c.spoil(&launch);
    Launched run = Run(launch);
    ASSERT_TRUE(WIFEXITED(run.first_stage_status));
    EXPECT_EQ(WEXITSTATUS(run.first_stage_status), 0);
    EXPECT_NE(
        run.log.find("application shell unavailable, starting without it:"),
        std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find(c.reason), std::string::npos) << run.log;
    ASSERT_TRUE(run.app.ok) << run.log;
    ExpectHandOver(run.app, "");  // no document can arrive without the shell
    ExpectArgs(run.app, {"/doc.json"}, "");
  }
}

}  // namespace
}  // namespace e2e
