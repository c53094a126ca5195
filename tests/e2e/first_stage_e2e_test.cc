// The full two-stage launch end to end: the built launcher started as the
// system starts it, its GNUstep first stage on a private X server, and the
// daemon stage it starts. Runs in a PID namespace of its own whose process 1
// is ns_init, so the daemon stage is adopted by it as by the system's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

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
    // GNUstep's user folders (its defaults and their lock, its services
    // list) of this test's own, not the real home's.
    Launch folders;
    folders.path = "/bin/bash";
    folders.argv = {"bash", GNUSTEP_FOLDERS_SCRIPT, gnustep_};
    folders.env = {"PATH=/usr/bin:/bin"};
    ASSERT_EQ(WaitWithLimit(Start(folders), 10s), 0);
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
                "GNUSTEP_CONFIG_FILE=" + gnustep_ + "/GNUstep.conf",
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
    EXPECT_TRUE(WaitForFinalMessage(home_, 30s))
        << "no final message in " << ReadFile(LauncherLog(home_));
    run.log = ReadFile(LauncherLog(home_));
    if (run.daemon > 0) {
      EXPECT_TRUE(WaitGone(run.daemon, 10s));
    }
    // The first stage's last entries and the daemon stage's start meet.
    run.messages = LogMessages(run.log, /*concurrent=*/true);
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

  void RunBusyToolkit(const std::vector<std::string>& extra_env,
                      const char* cut_off, std::chrono::seconds at_least);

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
  std::string gnustep_ = dir_.path() + "/gnustep";
  std::string release_ = dir_.path() + "/release";
};

XServer* FirstStageTest::x_server_ = nullptr;

// Sets NAME=value in `launch`'s environment, in place of an entry of that
// name.
void SetEnv(Launch* launch, const std::string& name, const std::string& value) {
  for (std::string& entry : launch->env) {
    if (entry.starts_with(name + "=")) {
      entry = name + "=" + value;
      return;
    }
  }
  launch->env.push_back(name + "=" + value);
}

// A display number no X server listens on, claimed as X servers claim
// theirs, by its lock file, until destruction: neither another suite's
// UnservedDisplay nor an X server (Xvfb -displayfd, xvfb-run -a) takes it
// meanwhile. The lock names process 1, which is alive in every PID
// namespace, so that no server takes the claim for a stale one.
class UnservedDisplay {
 public:
  UnservedDisplay() {
    for (int number = 977;; ++number) {
      const std::string text = std::to_string(number);
      if (Exists("/tmp/.X11-unix/X" + text)) continue;
      lock_ = "/tmp/.X" + text + "-lock";
      const int fd =
          open(lock_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
      if (fd < 0) continue;
      constexpr char kOwner[] = "         1\n";  // X's form: ten columns
      EXPECT_EQ(write(fd, kOwner, sizeof kOwner - 1),
                static_cast<ssize_t>(sizeof kOwner - 1));
      close(fd);
      name_ = ":" + text;
      return;
    }
  }
  ~UnservedDisplay() { unlink(lock_.c_str()); }
  UnservedDisplay(const UnservedDisplay&) = delete;
  UnservedDisplay& operator=(const UnservedDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string lock_;
  std::string name_;
};

// Linked as it ships: the daemon stage, which stays while the application
// runs, maps no shared object but the C library and the loader (the C++
// runtime and simdjson are compiled in), and no start constructs the
// standard streams, as simdjson's <iostream> would have it do
// (cmake/iostream-shim/iostream).
TEST_F(FirstStageTest,
       TheShippedLauncherMapsOnlyTheCLibraryAndBuildsNoStreams) {
#ifndef NUVRA_RUNTIME_COMPILED_IN
  GTEST_SKIP() << "this build links the shared C++ runtime (a sanitizer or "
                  "fuzzing build, or no simdjson sources): not as it ships";
#endif
  std::string maps;
  Launched run = Run(FirstStage({}), [&](pid_t daemon) {
    maps = ReadFile("/proc/" + std::to_string(daemon) + "/maps");
  });
  ASSERT_TRUE(run.app.ok) << run.log;
  const std::regex shared_object(R"(/([^/\s]+\.so[.0-9]*)$)");
  int objects = 0;
  for (const std::string& line : Lines(maps)) {
    std::smatch object;
    if (!std::regex_search(line, object, shared_object)) continue;
    ++objects;
    EXPECT_TRUE(std::regex_match(object[1].str(),
                                 std::regex(R"(libc\.so\.6|ld-linux.*)")))
        << line;
  }
  EXPECT_GT(objects, 0) << maps;
  EXPECT_EQ(ReadFile(bundle_->launcher).find("_ZNSt8ios_base4InitC"),
            std::string::npos);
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
  // The termination request ended the process: it never returned.
  EXPECT_EQ(std::find(run.messages.begin(), run.messages.end(), "立即终止应用"),
            run.messages.end())
      << run.log;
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

// A bundle opened where it was downloaded runs from a translocation mount:
// the first stage says so once, and the launch goes on as anywhere else.
TEST_F(FirstStageTest, ATranslocatedBundleIsNamedOnceAndStillLaunches) {
  Bundle translocated(
      dir_.path() +
      "/T/AppTranslocation/6A3F1D2E-0B7C-4B8E-9F10-1234567890AB/d");
  Launch launch = FirstStage({"/doc.json"});
  launch.path = translocated.launcher;
  launch.argv[0] = translocated.launcher;
  Launched run = Run(launch);
  EXPECT_EQ(run.first_stage_status, 0);
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, "/doc.json");
  EXPECT_EQ(std::count(run.messages.begin(), run.messages.end(),
                       "App Translocation: the bundle runs from a read-only "
                       "copy at " +
                           translocated.macos +
                           "; move it to /Applications with Finder and open "
                           "it from there"),
            1)
      << run.log;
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
  const UnservedDisplay unserved;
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
       [&unserved](Launch* l) { SetEnv(l, "DISPLAY", unserved.name()); },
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
    // Without the shell the termination request returns, after the start.
    auto started = std::find_if(
        run.messages.begin(), run.messages.end(), [](const std::string& m) {
          return m.find("启动守护进程成功, pid: ") != std::string::npos;
        });
    EXPECT_NE(std::find(started, run.messages.end(), "立即终止应用"),
              run.messages.end())
        << run.log;
    ASSERT_TRUE(run.app.ok) << run.log;
    ExpectHandOver(run.app, "");  // no document can arrive without the shell
    ExpectArgs(run.app, {"/doc.json"}, "");
  }
}

// A display in front of the suite's X server that behaves as a server
// regenerating after its last client left: its first `dropped` connections
// are closed at once, as a resetting server closes them. Later ones are
// passed through to the real server. It counts how many passed-through
// connections were open at the same time, and keeps the memory map of the
// process that connected first, as it was at that moment.
class ResettingDisplay {
 public:
  ResettingDisplay(const std::string& real_display, int dropped)
      : dropped_(dropped) {
    display_ = claim_.name();
    path_ = "/tmp/.X11-unix/X" + display_.substr(1);
    real_path_ = "/tmp/.X11-unix/X" + real_display.substr(1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = Address(path_);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address),
             sizeof address) != 0 ||
        listen(listener_, 64) != 0) {
      display_.clear();
      return;
    }
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~ResettingDisplay() {
    done_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& pump : pumps_) pump.join();
    close(listener_);
    std::filesystem::remove(path_);
  }
  const std::string& display() const { return display_; }
  int most_open_at_once() const { return most_open_; }
  int connections() const { return connections_; }
  std::string first_client_maps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_client_maps_;
  }

 private:
  static sockaddr_un Address(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                  path.c_str());
    return address;
  }

  void Accept() {
    while (!done_) {
      pollfd ready = {listener_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (++connections_ == 1) KeepMaps(client);
      if (connections_ <= dropped_) {
        close(client);
        continue;
      }
      int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address = Address(real_path_);
      if (connect(server, reinterpret_cast<sockaddr*>(&address),
                  sizeof address) != 0) {
        close(server);
        close(client);
        continue;
      }
      int now_open = ++open_;
      most_open_ = std::max(most_open_.load(), now_open);
      pumps_.emplace_back([this, client, server] { Pump(client, server); });
    }
  }

  void KeepMaps(int client) {
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return;
    std::string maps = ReadFile("/proc/" + std::to_string(peer.pid) + "/maps");
    std::lock_guard<std::mutex> lock(mutex_);
    first_client_maps_ = std::move(maps);
  }

  // Copies both ways until either side closes.
  void Pump(int client, int server) {
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[65536];
    bool open = true;
    while (open && !done_) {
      if (poll(ends, 2, 20) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (ends[i].revents == 0) continue;
        ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
        open = n > 0 && write(ends[1 - i].fd, buffer, n) == n;
      }
    }
    --open_;
    close(client);
    close(server);
  }

  const int dropped_;
  const UnservedDisplay claim_;  // held while the display is in front
  std::string display_, path_, real_path_;
  int listener_ = -1;
  std::atomic<bool> done_ = false;
  std::atomic<int> connections_ = 0, open_ = 0, most_open_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
  std::mutex mutex_;
  std::string first_client_maps_;
};

// The display check comes after the toolkit's preparation (its back end
// loaded): a server that resets when its last client leaves is back only
// tens of milliseconds after the previous launch, and the preparation
// overlaps that wait, as in an application that opens its display itself.
// The check retries a server that is regenerating, and keeps its
// connection until the toolkit has made its own, so that its own leaving
// can't make the server reset.
TEST_F(FirstStageTest,
       TheDisplayCheckFollowsThePreparationRetriesAResetAndKeepsItsConnection) {
  ResettingDisplay display(x_server_->display(), /*dropped=*/3);
  ASSERT_FALSE(display.display().empty());
  Launch launch = FirstStage({"/doc.json"});
  SetEnv(&launch, "DISPLAY", display.display());
  Launched run = Run(launch);
  EXPECT_EQ(run.first_stage_status, 0);
  EXPECT_EQ(run.log.find("application shell unavailable"), std::string::npos)
      << run.log;
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, "/doc.json");
  EXPECT_GE(display.connections(), 5);  // 3 dropped, the check, the toolkit
  EXPECT_EQ(display.most_open_at_once(), 2);
  const std::string maps = display.first_client_maps();
  EXPECT_NE(maps.find("libnuvraappshell.so"), std::string::npos) << maps;
  EXPECT_NE(maps.find("/Bundles/libgnustep-"), std::string::npos) << maps;
}

// The suite's Xvfb runs with its default flags: it regenerates whenever its
// last client leaves, and nothing but these launches connects to it. A
// check that closed its connection at once made the server reset under the
// toolkit's own connection or another launch's check.
TEST_F(FirstStageTest, LaunchesOnAResettingServerKeepTheirDocuments) {
  // One at a time (each the server's only client, so every exit makes it
  // reset), then four at a time.
  constexpr int kAlone = 20, kLaunches = 60, kAtATime = 4;
  WriteFile(release_, "");  // the applications end at once
  struct One {
    std::string home, record, document;
  };
  std::vector<One> runs;
  for (int i = 0; i < kLaunches; ++i) {
    std::string n = std::to_string(i);
    runs.push_back({dir_.path() + "/home" + n, dir_.path() + "/record" + n,
                    dir_.path() + "/document " + n + ".json"});
    WriteFile(runs.back().document, "{}");
  }
  for (int batch = 0; batch < kLaunches;) {
    const int size = batch < kAlone ? 1 : kAtATime;
    std::vector<pid_t> started;
    for (int i = batch; i < batch + size; ++i) {
      Launch launch = FirstStage({runs[i].document});
      SetEnv(&launch, "HOME", runs[i].home);
      SetEnv(&launch, "FAKE_APP_RECORD", runs[i].record);
      started.push_back(Start(launch));
    }
    for (pid_t pid : started) EXPECT_EQ(WaitWithLimit(pid, 30s), 0);
    batch += size;
  }
  for (const One& run : runs) {
    SCOPED_TRACE(run.document);
    EXPECT_TRUE(WaitForFinalMessage(run.home, 30s));
    std::string log = ReadFile(LauncherLog(run.home));
    EXPECT_EQ(log.find("application shell unavailable"), std::string::npos)
        << log;
    AppRecord app = ReadRecord(run.record);
    ASSERT_TRUE(app.ok) << log;
    EXPECT_EQ(app.Env("NUVRAVIDADOVE_OPEN_FILE"), run.document);
  }
}

// 64 first stages at once, all on one processor, each with a document of
// its own, sharing one log and one temporary folder. GNUstep finds its
// notification server through a port-name lock that such a storm holds
// past GNUstep's own 2 s wait; a launch that failed it lost its document.
// (Run on its own, and not under the sanitizers: tests/CMakeLists.txt.)
TEST_F(FirstStageTest, AStormOnOneProcessorHandsOverEveryDocument) {
  constexpr int kLaunches = 64;
  WriteFile(release_, "");  // the applications end at once
  // Children inherit the thread's processor set: its last processor only.
  cpu_set_t allowed, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  CPU_ZERO(&one);
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  std::vector<std::string> documents;
  std::vector<pid_t> started;
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  for (int i = 0; i < kLaunches; ++i) {
    documents.push_back(dir_.path() + "/storm " + std::to_string(i) + ".json");
    WriteFile(documents.back(), "{}");
    Launch launch = FirstStage({documents.back()});
    launch.stderr_path = dir_.path() + "/stderr" + std::to_string(i);
    started.push_back(Start(launch));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  for (int i = 0; i < kLaunches; ++i) {
    EXPECT_EQ(WaitWithLimit(started[i], 120s), 0)
        << ReadFile(dir_.path() + "/stderr" + std::to_string(i));
  }
  std::vector<std::string> messages;
  EXPECT_TRUE(WaitUntil(
      [&] {
        messages = LogMessages(ReadFile(LauncherLog(home_)), true);
        return std::count_if(
                   messages.begin(), messages.end(), [](const std::string& m) {
                     return m.find(kFinalMessage) != std::string::npos;
                   }) >= kLaunches;
      },
      60s));
  for (const std::string& document : documents) {
    EXPECT_EQ(
        std::count(messages.begin(), messages.end(), "Open File: " + document),
        1)
        << document;
  }
  EXPECT_EQ(
      std::count_if(messages.begin(), messages.end(),
                    [](const std::string& m) {
                      return m.starts_with("application shell unavailable");
                    }),
      0);
}

// Failures inside the toolkit after the module has loaded: each is caught,
// logged with the exception's name and reason, and the daemon stage and
// the application start all the same (without a document, which only the
// toolkit could have delivered).
TEST_F(FirstStageTest, ToolkitExceptionsTakeTheLoggedFallback) {
  struct Case {
    const char* name;
    std::string document;
    long open_files;
    const char* reason;
  } cases[] = {
      // GNUstep can't hold a name that is not UTF-8 (macOS names are).
      {"a document name that is not UTF-8", dir_.path() + "/b\xff.txt", 0,
       "toolkit exception NSInvalidArgumentException: "},
      {"6 descriptors", "/doc.json", 6,
       "toolkit exception NSInternalInconsistencyException: "},
      {"7 descriptors", "/doc.json", 7,
       "toolkit exception NSInternalInconsistencyException: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record_);
    std::filesystem::remove(LauncherLog(home_));
    Launch launch = FirstStage({c.document});
    launch.open_files_limit = c.open_files;
    Launched run = Run(launch);
    EXPECT_EQ(run.first_stage_status, 0);
    EXPECT_NE(
        run.log.find(std::string("application shell unavailable, starting "
                                 "without it: ") +
                     c.reason),
        std::string::npos)
        << run.log;
    ASSERT_TRUE(run.app.ok) << run.log;
    ExpectHandOver(run.app, "");
    ExpectArgs(run.app, {c.document}, "");
  }
}

// An X server that takes the connection and never answers holds the
// toolkit's side for good: past the bound the launch watch starts the
// daemon stage and ends the first stage.
TEST_F(FirstStageTest, AToolkitHeldPastTheBoundStillStartsTheDaemonStage) {
  const UnservedDisplay unserved;
  const std::string& display = unserved.name();
  const std::string socket_path = "/tmp/.X11-unix/X" + display.substr(1);
  std::filesystem::create_directories("/tmp/.X11-unix");
  int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                socket_path.c_str());
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  ASSERT_EQ(listen(silent, 16), 0);
  Launch launch = FirstStage({"/doc.json"});
  SetEnv(&launch, "DISPLAY", display);
  const auto started = std::chrono::steady_clock::now();
  Launched run = Run(launch);
  const auto took = std::chrono::steady_clock::now() - started;
  close(silent);
  std::filesystem::remove(socket_path);
  EXPECT_EQ(run.first_stage_status, 0);
  EXPECT_NE(run.log.find("application shell unavailable, starting without "
                         "it: the toolkit made no progress for 15 s"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("超时后终止应用"), std::string::npos) << run.log;
  // The idle rule's cut-off, not the launch limit's (120 s), whatever the
  // load: the line above says which.
  EXPECT_GE(took, 15s);
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, "");
}

// The launch watch and the toolkit's did-finish-launching both come to the
// hand-over, in either order. In a launcher whose daemon-stage start takes
// longer than the first stage's exit limit, the thread that comes second
// must wait until the daemon stage has been started and logged: if it ended
// the process sooner, no daemon stage would start. Exactly one starts.
TEST_F(FirstStageTest, TheSecondThreadAtTheHandOverWaitsForTheDaemonStage) {
  std::filesystem::copy_file(SLOW_HAND_OVER_LAUNCHER_PATH, bundle_->launcher,
                             std::filesystem::copy_options::overwrite_existing);
  struct Case {
    const char* name;
    std::vector<std::string> extra_env;
    bool watch_first;
    // Opened with none when the watch goes first: the toolkit's open-file
    // handler would wait for the same lock before did-finish-launching.
    std::vector<std::string> documents;
  } cases[] = {
      {"the toolkit first", {}, false, {"/doc.json"}},
      {"the watch first", {"NUVRA_TEST_LAUNCH_LIMIT=0"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LauncherLog(home_));
    fs::remove(record_);
    Launched run = Run(FirstStage(c.documents, c.extra_env));
    EXPECT_EQ(run.first_stage_status, 0);
    const std::string& log = run.log;
    size_t started = log.find("启动守护进程成功");
    ASSERT_NE(started, std::string::npos) << log;
    EXPECT_EQ(log.find("启动守护进程成功", started + 1), std::string::npos)
        << "two daemon stages:\n"
        << log;
    EXPECT_EQ(log.find("application shell unavailable") != std::string::npos,
              c.watch_first)
        << log;
    ASSERT_TRUE(run.app.ok) << log;
    ExpectHandOver(run.app, c.documents.empty() ? "" : c.documents[0]);
  }
}

// The launch watch cuts off a toolkit that makes no progress (above), but
// not one that is slow and keeps the processor busy past the idle limit
// (15 s), however long, up to the launch limit; past that it is cut off
// however busy it is. `cut_off`: the watch's reason, or none.
void FirstStageTest::RunBusyToolkit(const std::vector<std::string>& extra_env,
                                    const char* cut_off,
                                    std::chrono::seconds at_least) {
  std::filesystem::copy_file(SLOW_HAND_OVER_LAUNCHER_PATH, bundle_->launcher,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(BUSY_SHELL_PATH,
                             bundle_->macos + "/libnuvraappshell.so",
                             std::filesystem::copy_options::overwrite_existing);
  const auto started = std::chrono::steady_clock::now();
  Launched run = Run(FirstStage({"/doc.json"}, extra_env));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.first_stage_status, 0);
  EXPECT_GE(took, at_least);
  const size_t unavailable = run.log.find("application shell unavailable");
  if (cut_off == nullptr) {
    EXPECT_EQ(unavailable, std::string::npos) << run.log;
  } else {
    EXPECT_NE(run.log.find(cut_off), std::string::npos) << run.log;
  }
  ASSERT_TRUE(run.app.ok) << run.log;
  // The document came before the toolkit started to spin.
  ExpectHandOver(run.app, "/doc.json");
}

TEST_F(FirstStageTest, ABusyToolkitIsNotCutOffAtTheIdleLimit) {
  RunBusyToolkit({"BUSY_SHELL_SECONDS=17"}, nullptr, 17s);
}

TEST_F(FirstStageTest, ABusyToolkitIsCutOffPastTheLaunchLimit) {
  RunBusyToolkit({"NUVRA_TEST_LAUNCH_LIMIT=18"},
                 "the toolkit did not finish launching within 18 s", 18s);
}

// A toolkit that waits its turn for a lock other launches hold (GNUstep's
// port names, in a storm) uses no processor time while it waits, however
// long the launches ahead of it take on a loaded machine; they write their
// lines to the same log as they go on, and the launch watch does not take
// the waiting toolkit for held.
TEST_F(FirstStageTest, AToolkitWaitingItsTurnBehindOtherLaunchesIsNotCutOff) {
  std::filesystem::copy_file(BUSY_SHELL_PATH,
                             bundle_->macos + "/libnuvraappshell.so",
                             std::filesystem::copy_options::overwrite_existing);
  std::atomic<bool> done = false;
  std::thread others([&] {
    while (!done) {
      std::ofstream(LauncherLog(home_), std::ios::app)
          << "[NUVRAVIDADOVE]2027/01/03 12:00:00 other.cc:1: another launch "
             "goes on\n";
      std::this_thread::sleep_for(1s);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  Launched run = Run(FirstStage(
      {"/doc.json"}, {"BUSY_SHELL_SECONDS=0", "BUSY_SHELL_WAIT_SECONDS=17"}));
  const auto took = std::chrono::steady_clock::now() - started;
  done = true;
  others.join();
  EXPECT_EQ(run.first_stage_status, 0);
  EXPECT_GE(took, 17s);
  EXPECT_EQ(run.log.find("application shell unavailable"), std::string::npos)
      << run.log;
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, "/doc.json");
}

// An allocation that fails while a document arrives (a long path under
// memory pressure) loses that document at most: it is logged where it
// failed, and the daemon stage still starts. The stand-in toolkit delivers
// a path of 100 KiB that the launcher never saw in its arguments; the
// preloaded malloc fails every request of 96 KiB or more after the first
// `succeeding` of them (the C++ runtime's own pool for exceptions, taken at
// start-up, is smaller).
TEST_F(FirstStageTest, AFailedAllocationForADocumentLosesThatDocumentOnly) {
  if (testutil::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's malloc can't be replaced";
  }
  std::filesystem::copy_file(BUSY_SHELL_PATH,
                             bundle_->macos + "/libnuvraappshell.so",
                             std::filesystem::copy_options::overwrite_existing);
  constexpr size_t kLength = 100 << 10;
  const std::string document = "/" + std::string(kLength - 1, 'd');
  const std::string dropped =
      "open-file event dropped, the document is not handed over: "
      "std::bad_alloc";
  const std::string not_kept = "the document is not kept: std::bad_alloc";
  struct Case {
    const char* name;
    std::vector<std::string> before;  // documents delivered first
    int succeeding;
    std::vector<std::string> logged;
    std::string handed_over;
  } cases[] = {
      {"the callback's copy of the path", {}, 0, {dropped}, ""},
      // The copy succeeds; its log line and the handler's copy fail.
      {"the handler's log line and its copy",
       {},
       1,
       {"a log entry could not be built: std::bad_alloc", not_kept},
       ""},
      // What failed is only the long document: the one before it stays.
      {"the callback's copy, after a document",
       {"/before.json"},
       0,
       {dropped},
       "/before.json"},
      {"the handler's copy, after a document",
       {"/before.json"},
       1,
       {not_kept},
       "/before.json"},
      {"none", {}, 1000, {"应用打开文件: /ddd"}, document},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(LauncherLog(home_));
    fs::remove(record_);
    Launched run = Run(FirstStage(
        c.before,
        {"BUSY_SHELL_SECONDS=0",
         "BUSY_SHELL_DOCUMENT_LENGTH=" + std::to_string(kLength),
         PreloadEntry(FAILING_MALLOC_PATH, dir_.path()),
         "NUVRA_FAILING_MALLOC=98304 " + std::to_string(c.succeeding)}));
    EXPECT_EQ(run.first_stage_status, 0);
    for (const std::string& text : c.logged) {
      EXPECT_NE(run.log.find(text), std::string::npos) << text;
    }
    EXPECT_NE(run.log.find("应用启动完成"), std::string::npos);
    ASSERT_TRUE(run.app.ok) << run.log.substr(0, 2000);
    ExpectHandOver(run.app, c.handed_over);
  }
}

// GNUstep's terminate removes its port names under a lock other launches
// can hold (a storm of them), and crashes when it can't take it. Here the
// test holds that lock from the did-finish-launching event on (the daemon
// stage's start takes seconds in this launcher): the first stage, handed
// over, still ends with status 0, and its log says why. The launch watch
// gives the terminate all the time its crash takes, however loaded the
// machine (GNUstep waits for the lock first).
TEST_F(FirstStageTest,
       ATerminateThatCrashesAfterTheHandOverEndsWithStatusZero) {
  std::filesystem::copy_file(SLOW_HAND_OVER_LAUNCHER_PATH, bundle_->launcher,
                             std::filesystem::copy_options::overwrite_existing);
  const std::string names_lock = tmp_ + "/GNUstepSecure" +
                                 std::to_string(getuid()) +
                                 "/NSMessagePort/names/lock";
  Launch launch = FirstStage({"/doc.json"}, {"NUVRA_TEST_EXIT_LIMIT=60"});
  const pid_t first_stage = Start(launch);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ReadFile(LauncherLog(home_)).find("应用启动完成") !=
               std::string::npos;
      },
      20s));
  ASSERT_TRUE(fs::create_directory(names_lock));
  const int status = WaitWithLimit(first_stage, 90s);
  fs::remove(names_lock);
  EXPECT_EQ(status, 0);
  WriteFile(release_, "");
  EXPECT_TRUE(WaitForFinalMessage(home_, 30s));
  const std::string log = ReadFile(LauncherLog(home_));
  EXPECT_NE(log.find("the toolkit crashed while terminating, after the "
                     "hand-over; ending with status 0: signal: "),
            std::string::npos)
      << log;
  AppRecord app = ReadRecord(record_);
  ASSERT_TRUE(app.ok) << log;
  ExpectHandOver(app, "/doc.json");
}

// GNUstep finds its notification server through port names behind one
// lock folder, which it waits for 2 s at most; a storm holds it longer.
// Then the lookup's failure is logged on standard error and the launch goes
// on with its document, never raised out of the activation. Here the test
// holds the lock from the start until the first stage has met it.
TEST_F(FirstStageTest, APortNameLockHeldAtTheStartCostsNoDocument) {
  const std::string names_lock = tmp_ + "/GNUstepSecure" +
                                 std::to_string(getuid()) +
                                 "/NSMessagePort/names/lock";
  const std::string err = dir_.path() + "/first stage.err";
  ASSERT_TRUE(fs::create_directories(names_lock));
  Launch launch = FirstStage({"/doc.json"});
  launch.stderr_path = err;
  fs::remove(release_);
  const pid_t first_stage = Start(launch);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ReadFile(err).find("Failed to lock names") !=
                   std::string::npos ||
               ReadFile(LauncherLog(home_)).find("启动守护进程") !=
                   std::string::npos;
      },
      30s));
  fs::remove(names_lock);
  EXPECT_EQ(WaitWithLimit(first_stage, 60s), 0);
  WriteFile(release_, "");
  EXPECT_TRUE(WaitForFinalMessage(home_, 30s));
  const std::string log = ReadFile(LauncherLog(home_));
  EXPECT_EQ(log.find("application shell unavailable"), std::string::npos)
      << log;
  EXPECT_NE(ReadFile(err).find("NSWorkspace caught exception"),
            std::string::npos)
      << ReadFile(err);
  AppRecord app = ReadRecord(record_);
  ASSERT_TRUE(app.ok) << log;
  ExpectHandOver(app, "/doc.json");
}

// From the hand-over on, a crash of the toolkit's exit-time work ends the
// first stage with status 0 after its line in the log, whatever the crash:
// the stand-in toolkit crashes inside exit(3) in each way (an overrun of
// the stack included, which only a handler on a stack of its own survives),
// or another process sends the signal, which the line tells apart. Before
// the hand-over a crash stays a crash.
TEST_F(FirstStageTest, ACrashAfterTheHandOverEndsWithStatusZeroAndItsLine) {
  std::filesystem::copy_file(BUSY_SHELL_PATH,
                             bundle_->macos + "/libnuvraappshell.so",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string crashed =
      "the toolkit crashed while terminating, after the hand-over; ending "
      "with status 0: signal: ";
  struct Case {
    const char* how;
    std::string logged;
  } cases[] = {
      {"segmentation fault", crashed + "segmentation fault"},
      {"uncaught exception", crashed + "aborted"},
      {"bus error", crashed + "bus error"},
      {"illegal instruction", crashed + "illegal instruction"},
      {"floating-point exception", crashed + "floating point exception"},
      {"stack overrun", crashed + "segmentation fault"},
      {"SIGSEGV sent", "received signal: segmentation fault from pid "},
      {"SIGABRT sent", "received signal: aborted from pid "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    fs::remove(LauncherLog(home_));
    fs::remove(record_);
    Launched run = Run(FirstStage(
        {"/doc.json"}, {"BUSY_SHELL_SECONDS=0",
                        std::string("BUSY_SHELL_CRASH=terminate:") + c.how}));
    EXPECT_EQ(run.first_stage_status, 0);
    const size_t line = run.log.find(c.logged);
    ASSERT_NE(line, std::string::npos) << run.log;
    const std::string rest = run.log.substr(line + c.logged.size());
    if (c.logged.starts_with("received")) {
      // Sent by the stand-in's child: neither the first stage nor nobody.
      std::smatch sender, first_stage;
      ASSERT_TRUE(std::regex_search(
          rest, sender,
          std::regex("^(\\d+) while terminating, after the hand-over; ending "
                     "with status 0\n")))
          << rest;
      ASSERT_TRUE(std::regex_search(run.log, first_stage,
                                    std::regex("(\\d+) : 启动守护进程成功")));
      EXPECT_NE(sender[1], first_stage[1]);
      EXPECT_NE(sender[1], "0");
    } else {
      EXPECT_TRUE(rest.starts_with("\n")) << rest;
    }
    ASSERT_TRUE(run.app.ok) << run.log;
    ExpectHandOver(run.app, "/doc.json");
  }
  // The line goes to the log file at the path then, not to the descriptor
  // the logger had when the guard was set: another launcher has removed
  // that file.
  fs::remove(LauncherLog(home_));
  Launched removed = Run(FirstStage(
      {"/doc.json"},
      {"BUSY_SHELL_SECONDS=0", "BUSY_SHELL_CRASH=terminate:segmentation fault",
       "BUSY_SHELL_REMOVE_AT_TERMINATE=" + LauncherLog(home_)}));
  EXPECT_EQ(removed.first_stage_status, 0);
  EXPECT_NE(removed.log.find(crashed + "segmentation fault"), std::string::npos)
      << removed.log;
  EXPECT_EQ(removed.log.find("应用启动完成"), std::string::npos)
      << "the log was not removed:\n"
      << removed.log;
  // Before the hand-over: no daemon stage, no line, the crash as it is.
  fs::remove(LauncherLog(home_));
  const int status = WaitWithLimit(
      Start(FirstStage({"/doc.json"},
                       {"BUSY_SHELL_CRASH=launch:segmentation fault"})),
      30s);
  if (testutil::kUnderAddressSanitizer) {
    // AddressSanitizer takes the fault itself: its report, then status 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  }
  const std::string log = ReadFile(LauncherLog(home_));
  EXPECT_EQ(log.find("启动守护进程"), std::string::npos) << log;
  EXPECT_EQ(log.find("while terminating"), std::string::npos) << log;
}

// Before it terminates, the first stage hands the activation on to its own
// bundle (macOS 14's cooperative activation). GNUstep has no such call: a
// module built with stand-ins records it. A yield sent after the terminate
// request would never be sent, as terminate: ends the process.
TEST_F(FirstStageTest, TheActivationIsHandedOnBeforeTheTerminate) {
  std::filesystem::copy_file(ACTIVATION_SHELL_PATH,
                             bundle_->macos + "/libnuvraappshell.so",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string record = dir_.path() + "/activation";
  Launched run =
      Run(FirstStage({"/doc.json"}, {"ACTIVATION_RECORD=" + record}));
  EXPECT_EQ(run.first_stage_status, 0);
  EXPECT_EQ(ReadFile(record), "yield com.example.stand-in\n");
  EXPECT_EQ(run.log.find("application shell unavailable"), std::string::npos)
      << run.log;
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, "/doc.json");
}

TEST_F(FirstStageTest, AStandardOutputNobodyReadsEndsNothing) {
  Launch launch = FirstStage({"/doc.json"});
  launch.broken_stdout = true;
  Launched run = Run(launch);
  EXPECT_EQ(run.first_stage_status, 0);
  ASSERT_TRUE(run.app.ok) << run.log;
  ExpectHandOver(run.app, "/doc.json");
  ASSERT_FALSE(run.messages.empty());
  EXPECT_EQ(run.messages.back(), " ");
}

// GNUstep starts its notification server (gdnc) from the first stage, and
// gdnc stays: it must not keep the launch folder (maybe a mounted volume)
// as its own, while the daemon stage and the application still run there.
TEST_F(FirstStageTest, TheToolkitsServerNeverHoldsTheLaunchFolder) {
  const std::string folder = dir_.path() + "/launch folder";
  std::filesystem::create_directories(folder);
  Launch launch = FirstStage({"/doc.json"});
  launch.cwd = folder;
  std::string app_cwd;
  Launched run = Run(launch, [&](pid_t) {
    app_cwd = std::filesystem::read_symlink(
        "/proc/" + std::to_string(ReadRecord(record_).pid) + "/cwd");
  });
  ASSERT_TRUE(run.app.ok) << run.log;
  EXPECT_EQ(app_cwd, folder);
  int servers = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    if (ReadFile(entry.path().string() + "/comm") != "gdnc\n") continue;
    ++servers;
    std::error_code error;
    EXPECT_NE(std::filesystem::read_symlink(entry.path() / "cwd", error),
              folder);
  }
  EXPECT_GT(servers, 0) << "no gdnc to check";
}

}  // namespace
}  // namespace e2e
