// The leftover selection against a /proc-like folder built by the test, so
// that every kind of record (cut names, title-setting helpers, removed
// executables, the launcher's own processes, unreadable details) can be
// laid out exactly.
#include "cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "logger.h"
#include "process_table-linux.h"
#include "test_log.h"
#include "test_util.h"

namespace nuvra {
namespace {

namespace fs = std::filesystem;
using testutil::WriteFile;

class FakeProc {
 public:
  FakeProc() { fs::create_directories(programs()); }

  std::string root() const { return dir_.path() + "/proc"; }
  std::string programs() const { return dir_.path() + "/programs"; }

  // A program file of its own (its own inode).
  std::string Program(const std::string& name) {
    std::string path = programs() + "/" + name;
    WriteFile(path, name);
    return path;
  }

  // A process record of the user `owner` (the calling process's when
  // unset); an empty `cmdline` or `exe` leaves that file out (it can't be
  // read), a `stat` of "-" leaves the whole record out but its folder (it
  // vanished).
  void Add(pid_t pid, const std::string& stat, const std::string& cmdline = "",
           const std::string& exe = "", uid_t owner = getuid()) {
    std::string folder = root() + "/" + std::to_string(pid);
    fs::create_directories(folder);
    if (stat != "-") {
      WriteFile(folder + "/stat", std::to_string(pid) + " " + stat + "\n");
      const std::string uid = std::to_string(owner);
      WriteFile(folder + "/status", "Name:\tx\nUid:\t" + uid + "\t" + uid +
                                        "\t" + uid + "\t" + uid + "\n");
    }
    if (!cmdline.empty()) WriteFile(folder + "/cmdline", cmdline);
    if (!exe.empty()) fs::create_symlink(exe, folder + "/exe");
  }

 private:
  testutil::TempDir dir_;
};

std::string Args(std::initializer_list<std::string> args) {
  std::string record;
  for (const std::string& arg : args) record += arg + '\0';
  return record;
}

TEST(SelectRisidual, NamesAndTheLauncherOwnProcesses) {
  const pid_t self = getpid();
  ASSERT_GT(self, 30) << "the fake pids below must not meet this process's";
  FakeProc proc;
  const std::string launcher = proc.Program("nuvradevtools");
  const std::string launcher_copy = proc.Program("copy/nuvradevtools");
  proc.Add(1, "(init) S 0 1");
  proc.Add(10, "(nuvradevtools) S 1 10", Args({"nuvradevtools", "orphan"}),
           proc.Program("leftover"));
  proc.Add(11, "(nuvradevtools) S 10 10",
           Args({"nuvradevtools"}));  // parent alive
  proc.Add(12, "(NuvraDevtools) S 1 12",
           Args({"NuvraDevtools"}));  // other case
  // A helper that joined its arguments into one title: named by its file.
  proc.Add(13, "(nuvradevtools H) S 1 13",
           "/A.app/Contents/MacOS/nuvradevtools Helper --type=zygote "
           "--user-data-dir=/abs/profile" +
               std::string(1, '\0'),
           proc.Program("nuvradevtools Helper"));
  // No executable to read, so the first argument names it.
  proc.Add(14, "(nuvradevtools H) S 1 14",
           Args({"/x/nuvradevtools Helper (GPU)", "-a"}));
  // Its file removed since it started.
  proc.Add(15, "(abcdefghijklmno) S 1 15", Args({"whatever"}),
           "/gone/nuvradevtools-old (deleted)");
  proc.Add(16, "(nuvradevtools) S 1 16",
           Args({"nuvradevtools Daemon",
                 "ls/MacOS/nuvradevtools"}));  // renamed daemon
  proc.Add(17, "(nuvradevtools) S 1 17", Args({"/B.app/nuvradevtools"}),
           launcher);
  proc.Add(18, "(nuvradevtools) S 1 18", Args({"nuvradevtools"}),
           launcher_copy);
  proc.Add(19, "-");
  proc.Add(20, "garbage", Args({"nuvradevtools"}));
  // Daemon stages whose rename was cut to a shorter first argument, and
  // names too short (or not a beginning of the title) to tell.
  proc.Add(21, "(nuvradevtools) S 1 21", Args({"nuvradevtools Daemo"}),
           proc.Program("other"));
  proc.Add(22, "(nuvradevtools) S 1 22", Args({"nuvradevtools D"}),
           proc.Program("other"));
  proc.Add(23, "(nuvradevtools) S 1 23", Args({"nuvradevtools "}),
           proc.Program("other"));
  proc.Add(24, "(nuvradevtools) S 1 24", Args({"nuvradevtools Dx"}),
           proc.Program("other"));
  proc.Add(25, "(nuvradevtools) S 1 25", Args({"nuvradevtools Daemon2"}),
           proc.Program("other"));
  // Ended, not yet reaped: no leftover.
  proc.Add(26, "(nuvradevtools) Z 1 26");
  // Exiting (PF_EXITING), its details still readable.
  proc.Add(27, "(nuvradevtools) S 1 27 27 0 -1 4194628 0",
           Args({"nuvradevtools"}), proc.Program("leftover"));
  // Another user's, of any kind, and one whose owner can't be read.
  proc.Add(28, "(nuvradevtools) S 1 28", Args({"nuvradevtools"}),
           proc.Program("leftover"), getuid() + 1);
  proc.Add(29, "(nuvradevtools H) S 1 29", Args({"/x/nuvradevtools Helper"}),
           proc.Program("helper"), getuid() + 1);
  proc.Add(30, "(nuvradevtools) S 1 30", Args({"nuvradevtools Daemon"}), "",
           getuid() + 1);
  proc.Add(31, "(nuvradevtools) S 1 31", Args({"nuvradevtools"}),
           proc.Program("leftover"));
  fs::remove(proc.root() + "/31/status");
  // The calling process, whatever it runs, and its executable.
  proc.Add(self, "(nuvradevtools) S 1 1", Args({"x"}), launcher);

  ProcessTable table(ProcFolderReader(proc.root()));
  std::vector<Risidual> found = SelectRisidual(table);
  struct Want {
    pid_t pid;
    std::string name;
    bool launcher;
  } want[] = {
      {10, "nuvradevtools", false},
      {13, "nuvradevtools Helper", false},
      {14, "nuvradevtools Helper (GPU)", false},
      {15, "nuvradevtools-old", false},
      {16, "nuvradevtools", true},
      {17, "nuvradevtools", true},
      {18, "nuvradevtools", false},
      {21, "nuvradevtools", true},
      {22, "nuvradevtools", true},
      {23, "nuvradevtools", false},
      {24, "nuvradevtools", false},
      {25, "nuvradevtools", false},
      {self, "nuvradevtools", true},
  };
  ASSERT_EQ(found.size(), std::size(want));
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(want[i].pid);
    EXPECT_EQ(found[i].pid, want[i].pid);
    EXPECT_EQ(found[i].name, want[i].name);
    EXPECT_EQ(found[i].ppid, 1);
    EXPECT_EQ(found[i].launcher, want[i].launcher);
  }
}

// The system's reader over a folder, every read passed on; the readers
// below change one of them.
class FolderReader : public ProcessReader {
 public:
  explicit FolderReader(std::string root)
      : reader_(ProcFolderReader(std::move(root))) {}

  std::vector<ProcessEntry> ReadAll() override { return reader_->ReadAll(); }
  std::string NamingPath(pid_t pid) override {
    return reader_->NamingPath(pid);
  }
  std::string ReadFirstArgument(pid_t pid) override {
    return reader_->ReadFirstArgument(pid);
  }
  std::optional<FileIdentity> Executable(pid_t pid) override {
    return reader_->Executable(pid);
  }
  std::optional<uid_t> RealUserId(pid_t pid) override {
    return reader_->RealUserId(pid);
  }
  std::optional<ProcessEntry> ReadEntry(pid_t pid) override {
    return reader_->ReadEntry(pid);
  }

 private:
  std::unique_ptr<ProcessReader> reader_;
};

// A process that begins to exit (or is gone) once the pass over the table
// has been made: its executable can no longer be read, and its record
// changes as `change` makes it.
class ExitsAfterThePass : public FolderReader {
 public:
  ExitsAfterThePass(std::string root, pid_t pid,
                    std::function<void(const std::string& folder)> change)
      : FolderReader(root),
        folder_(root + "/" + std::to_string(pid)),
        pid_(pid),
        change_(std::move(change)) {}

  std::optional<FileIdentity> Executable(pid_t pid) override {
    if (pid == pid_ && change_) {
      change_(folder_);
      change_ = nullptr;
    }
    return FolderReader::Executable(pid);
  }

 private:
  std::string folder_;
  pid_t pid_;
  std::function<void(const std::string& folder)> change_;
};

TEST(SelectRisidual, AProcessThatEndsAfterThePassIsNoLeftover) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> change;
    bool counted;
  } cases[] = {
      {"it begins to exit",
       [](const std::string& folder) {
         fs::remove(folder + "/exe");
         WriteFile(folder + "/stat",
                   "10 (nuvradevtools) S 1 10 10 0 -1 "
                   "4194628 0\n");
       },
       false},
      {"it becomes a zombie",
       [](const std::string& folder) {
         fs::remove(folder + "/exe");
         WriteFile(folder + "/stat", "10 (nuvradevtools) Z 1 10\n");
       },
       false},
      {"it is gone", [](const std::string& folder) { fs::remove_all(folder); },
       false},
      // Still running, only its executable hidden: a leftover all the same.
      {"its executable is hidden",
       [](const std::string& folder) { fs::remove(folder + "/exe"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProc proc;
    proc.Add(10, "(nuvradevtools) S 1 10", Args({"nuvradevtools"}),
             proc.Program("leftover"));
    ProcessTable table(
        std::make_unique<ExitsAfterThePass>(proc.root(), 10, c.change));
    EXPECT_EQ(SelectRisidual(table).size(), c.counted ? 1u : 0u);
  }
}

TEST(SelectRisidual, ReadsDetailsOnlyOfProcessesAdoptedByProcessOne) {
  // Whoever opens this FIFO blocks until the watcher below opens its other
  // end, which it records.
  FakeProc proc;
  proc.Add(10, "(nuvradevtools H) S 7 10");
  proc.Add(11, "(nuvradevtools) S 7 11");
  for (pid_t pid : {10, 11}) {
    ASSERT_EQ(
        mkfifo((proc.root() + "/" + std::to_string(pid) + "/cmdline").c_str(),
               0600),
        0);
  }
  std::atomic<bool> done = false, opened = false;
  std::thread watcher([&] {
    while (!done) {
      for (pid_t pid : {10, 11}) {
        std::string fifo = proc.root() + "/" + std::to_string(pid) + "/cmdline";
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          opened = true;
          close(fd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ProcessTable table(ProcFolderReader(proc.root()));
  EXPECT_EQ(table.entries().size(), 2u);
  EXPECT_TRUE(SelectRisidual(table).empty());
  done = true;
  watcher.join();
  EXPECT_FALSE(opened)
      << "a process whose parent is not 1 had its details read";
}

TEST(SelectRisidual, ReadsAFirstArgumentOnce) {
  // A cut name whose executable can't be read: its first argument both names
  // it and tells whether it is a daemon stage. The FIFO counts how often it
  // is opened and gives the same text each time.
  FakeProc proc;
  proc.Add(10, "(nuvradevtools H) S 1 10");
  const std::string fifo = proc.root() + "/10/cmdline";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done = false;
  std::atomic<int> opens = 0;
  std::thread feeder([&] {
    const std::string record = Args({"nuvradevtools Daemon", "x"});
    while (!done) {
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      ++opens;
      ssize_t ignored = write(fd, record.data(), record.size());
      (void)ignored;
      close(fd);
      // Until the reader has closed its end, the same open would count again.
      for (int held;
           !done && (held = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;) {
        close(held);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  ProcessTable table(ProcFolderReader(proc.root()));
  std::vector<Risidual> found = SelectRisidual(table);
  done = true;
  feeder.join();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "nuvradevtools Daemon");
  EXPECT_TRUE(found[0].launcher);
  EXPECT_EQ(opens, 1);
}

// Records that change as `change` makes them once the pass over the whole
// table is done.
class ChangesAfterThePass : public FolderReader {
 public:
  ChangesAfterThePass(std::string root, std::function<void()> change)
      : FolderReader(std::move(root)), change_(std::move(change)) {}

  std::vector<ProcessEntry> ReadAll() override {
    std::vector<ProcessEntry> entries = FolderReader::ReadAll();
    change_();
    return entries;
  }

 private:
  std::function<void()> change_;
};

// A stat record of a process whose parent is `ppid` (an orphan's, process
// 1) that started at `start`.
std::string OrphanStat(const std::string& comm, unsigned long start,
                       pid_t ppid = 1) {
  std::string fields_5_to_21;
  for (int field = 5; field <= 21; ++field) fields_5_to_21 += "0 ";
  return "(" + comm + ") S " + std::to_string(ppid) + " " + fields_5_to_21 +
         std::to_string(start);
}

// A child that waits to be signalled.
pid_t StartWaitingChild() {
  pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  return pid;
}

TEST(TerminateRisidual,
     APidTakenByAnotherProcessSinceTheListingIsNotSignalled) {
  // Real processes of the test hold the pids the fake table lists.
  const pid_t listed = StartWaitingChild();
  const pid_t taken = StartWaitingChild();
  ASSERT_GT(listed, 0);
  ASSERT_GT(taken, 0);
  FakeProc proc;
  const std::string leftover = proc.Program("leftover");
  for (pid_t pid : {listed, taken}) {
    proc.Add(pid, OrphanStat("nuvradevtools", 100), Args({"nuvradevtools"}),
             leftover);
  }
  const std::string taken_stat =
      proc.root() + "/" + std::to_string(taken) + "/stat";
  struct Case {
    const char* name;
    std::string stat;  // of `taken`'s pid once the table has been read
  } cases[] = {
      {"another start time", OrphanStat("nuvradevtools", 101)},
      // It executed another program.
      {"another name", OrphanStat("nuvradevtools H", 100)},
      // Adopted by a subreaper: still named the product, yet no orphan of
      // process 1's any more.
      {"another parent", OrphanStat("nuvradevtools", 100, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog log;
    ProcessTable table(std::make_unique<ChangesAfterThePass>(proc.root(), [&] {
      WriteFile(taken_stat, std::to_string(taken) + " " + c.stat + "\n");
    }));
    TerminateRisidual(table);
    const std::string t = std::to_string(taken);
    EXPECT_NE(
        log.text().find("Kill Process nuvradevtools skipped with pid " + t +
                        ": the process is no longer the one listed\n"),
        std::string::npos);
    int status = 0;
    EXPECT_EQ(waitpid(taken, &status, WNOHANG), 0) << "it was signalled";
    WriteFile(taken_stat, std::to_string(taken) + " " +
                              OrphanStat("nuvradevtools", 100) + "\n");
  }
  // The process still listed was signalled, the first time round.
  int status = 0;
  ASSERT_EQ(waitpid(listed, &status, 0), listed);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  kill(taken, SIGKILL);
  ASSERT_EQ(waitpid(taken, &status, 0), taken);
}

// A leftover that has simply gone by its turn (its pid free) is no other
// process's: it still goes through the kill, whose failure is logged.
TEST(TerminateRisidual, ALeftoverGoneByItsTurnGetsTheKillAndItsFailure) {
  const pid_t gone = StartWaitingChild();
  ASSERT_GT(gone, 0);
  FakeProc proc;
  proc.Add(gone, OrphanStat("nuvradevtools", 100), Args({"nuvradevtools"}),
           proc.Program("leftover"));
  TestLog log;
  ProcessTable table(std::make_unique<ChangesAfterThePass>(proc.root(), [&] {
    int status;
    kill(gone, SIGKILL);
    waitpid(gone, &status, 0);
    // Its record goes; what the selection reads besides stays readable.
    std::filesystem::remove(proc.root() + "/" + std::to_string(gone) + "/stat");
  }));
  TerminateRisidual(table);
  const std::string g = std::to_string(gone);
  EXPECT_EQ(log.text(), "残留进程数量：: 1\nStart Kill Process: " + g +
                            "\nFinish Kill Process: " + g +
                            "\nKill Process nuvradevtools failed with pid " +
                            g + ", error: exit status 1\n");
}

}  // namespace
}  // namespace nuvra
