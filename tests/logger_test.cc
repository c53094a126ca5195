#include "logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_util.h"
#include "paths.h"
#include "test_util.h"

namespace nuvra {
namespace {

TEST(LineText, JoinsOperandTextsWithSingleSpaces) {
  EXPECT_EQ(LineText({"后台启动:", int64_t{1}, 0}), "后台启动: 1 0");
  // A literal ending in a space gives two spaces before the next operand.
  EXPECT_EQ(LineText({"vidadovePath: ", "/x"}), "vidadovePath:  /x");
  EXPECT_EQ(LineText({"命令执行异常2 ", Error::New("exit status 3")}),
            "命令执行异常2  exit status 3");
  EXPECT_EQ(LineText({"err", Error()}), "err <nil>");
  EXPECT_EQ(LineText({"/v", std::vector<std::string>{"a b", "c"}}),
            "/v [a b c]");
  EXPECT_EQ(LineText({std::vector<std::string>{}}), "[]");
  EXPECT_EQ(LineText({}), "");
}

TEST(FormatText, FillsPlaceholdersAndMarksMissingAndExtraOperands) {
  // An operand refers to its error, which must outlive the table.
  const Error exit_status_1 = Error::New("exit status 1");
  struct Case {
    const char* format;
    std::initializer_list<LogArg> operands;
    const char* want;
  } cases[] = {
      {"残留进程数量: %d", {0}, "残留进程数量: 0"},
      {"Kill Process %s failed with pid %s, error: %s",
       {"n", "12", exit_status_1},
       "Kill Process n failed with pid 12, error: exit status 1"},
      {"%s 发现子进程(%d)退出, 共运行了%d秒: %v\n ",
       {"守护进程(pid:9", 10, 3, Error()},
       "守护进程(pid:9 发现子进程(10)退出, 共运行了3秒: <nil>\n "},
      {"100%%", {}, "100%"},
      {"%d and %d", {1}, "1 and %!d(MISSING)"},
      {"none", {1, "x"}, "none%!(EXTRA 1, x)"},
      {"%q %", {}, "%q %"},
      {"%s=%d", {"SUB_PROCESS", 1}, "SUB_PROCESS=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatText(c.format, c.operands), c.want);
  }
}

TEST(FormatEntry, HeaderAndNewlineRule) {
  std::tm when{};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 7;
  when.tm_mday = 2;
  when.tm_hour = 14;
  when.tm_min = 3;
  when.tm_sec = 7;
  SourcePosition here;
  std::string position = "logger_test.cc:" + std::to_string(here.line) + ": ";
  struct Case {
    int flags;
    const char* prefix;
    const char* message;
    std::string want;
  } cases[] = {
      {Logger::kDate | Logger::kTime | Logger::kShortFile, "[NUVRAVIDADOVE]",
       "开始启动守护进程",
       "[NUVRAVIDADOVE]2021/08/02 14:03:07 " + position + "开始启动守护进程\n"},
      {Logger::kDate | Logger::kShortFile, "", "appNWPath:  /a",
       "2021/08/02 " + position + "appNWPath:  /a\n"},
      {Logger::kDate | Logger::kTime, "", "open log file error x",
       "2021/08/02 14:03:07 open log file error x\n"},
      {0, "P", "ends\n", "Pends\n"},
      {0, "", "two\nlines", "two\nlines\n"},
      {0, "", "space\n ", "space\n \n"},
      {0, "", "", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FormatEntry(c.prefix, c.flags, when, here, c.message), c.want);
  }
}

// A private data folder for InitLog, restored afterwards.
class InitLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = userDataPath;
    userDataPath = root_.path() + "/data";
  }
  void TearDown() override { userDataPath = saved_; }
  std::string LogPath() const {
    return userDataPath + "/NUVRAappLog/launcher.log";
  }

  testutil::TempDir root_;
  std::string saved_;
};

TEST_F(InitLogTest, CreatesMissingFoldersAndAppends) {
  InitLogResult first =
      InitLog("NUVRAappLog/launcher.log", "[T]", Logger::kDate);
  ASSERT_FALSE(first.error) << first.error.text();
  first.logger->Println({"one"});
  InitLogResult second = InitLog("NUVRAappLog/launcher.log", "[T]", 0);
  ASSERT_FALSE(second.error);
  second.logger->Println({"two"});
  std::string content = testutil::ReadFile(LogPath());
  EXPECT_NE(content.find("one\n"), std::string::npos);
  EXPECT_EQ(content.substr(content.size() - 7), "[T]two\n");
}

TEST_F(InitLogTest, RemovesOnlyFilesLargerThanOneMebibyte) {
  struct Case {
    size_t size;
    bool removed;
  } cases[] = {{1048576, false}, {1048577, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_FALSE(MakeFolders(userDataPath + "/NUVRAappLog", 0777));
    testutil::WriteFile(LogPath(), std::string(c.size, 'x'));
    InitLogResult log = InitLog("NUVRAappLog/launcher.log", "", 0);
    ASSERT_FALSE(log.error);
    log.logger->Println({"new"});
    // The kept file ends in mid-line: a newline comes before the entry.
    size_t want = c.removed ? 4 : c.size + 1 + 4;
    EXPECT_EQ(testutil::ReadFile(LogPath()).size(), want);
  }
}

TEST_F(InitLogTest, EntriesFollowTheFileAtThePath) {
  InitLogResult log = InitLog("NUVRAappLog/launcher.log", "", 0);
  ASSERT_FALSE(log.error);
  log.logger->Println({"one"});
  // Removed (as another launcher's start-up removes an over-limit log).
  ASSERT_EQ(unlink(LogPath().c_str()), 0);
  log.logger->Println({"two"});
  EXPECT_EQ(testutil::ReadFile(LogPath()), "two\n");
  // Replaced by another file.
  testutil::WriteFile(LogPath() + ".new", "new\n");
  ASSERT_EQ(rename((LogPath() + ".new").c_str(), LogPath().c_str()), 0);
  log.logger->Println({"three"});
  EXPECT_EQ(testutil::ReadFile(LogPath()), "new\nthree\n");
  // Gone with its folder, which the logger does not make again: the entry
  // goes to the file it has, and the next one finds the path back.
  ASSERT_EQ(unlink(LogPath().c_str()), 0);
  ASSERT_EQ(rmdir(DirPart(LogPath()).c_str()), 0);
  log.logger->Println({"four"});
  ASSERT_FALSE(MakeFolders(DirPart(LogPath()), 0777));
  log.logger->Println({"five"});
  EXPECT_EQ(testutil::ReadFile(LogPath()), "five\n");
}

TEST_F(InitLogTest, ALastLineCutShortIsEndedBeforeTheFirstEntry) {
  // Whenever the line was cut (a moment ago, or at a time the clock has
  // since been set back to), the first entry begins on a line of its own.
  const time_t now = time(nullptr);
  struct Case {
    const char* before;
    time_t changed;
    const char* after;
  } cases[] = {
      {"", now, "one\ntwo\n"},
      {"whole\n", now - 5, "whole\none\ntwo\n"},
      {"[T]2026/12/21 cut long ago", now - 5,
       "[T]2026/12/21 cut long ago\none\ntwo\n"},
      {"[T]2026/12/21 cut just now", now,
       "[T]2026/12/21 cut just now\none\ntwo\n"},
      {"[T]2026/12/21 cut in the future", now + 3600,
       "[T]2026/12/21 cut in the future\none\ntwo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    ASSERT_FALSE(MakeFolders(DirPart(LogPath()), 0777));
    testutil::WriteFile(LogPath(), c.before);
    const timespec changed[2] = {{c.changed, 0}, {c.changed, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, LogPath().c_str(), changed, 0), 0);
    InitLogResult log = InitLog("NUVRAappLog/launcher.log", "", 0);
    ASSERT_FALSE(log.error);
    log.logger->Println({"one"});
    log.logger->Println({"two"});
    EXPECT_EQ(testutil::ReadFile(LogPath()), c.after);
  }
}

// An entry that can't be built (here, text too large for any memory) never
// throws out of the logger: its header and a notice of the loss stand in
// for it, and the next entry is written as usual. The notice is an entry
// like any: after a line cut short, it begins on a new line.
TEST_F(InitLogTest, AnEntryThatCantBeBuiltLeavesANoticeInstead) {
  if (testutil::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer ends the process at a failed allocation";
  }
  ASSERT_FALSE(MakeFolders(DirPart(LogPath()), 0777));
  testutil::WriteFile(LogPath(), "a line cut short");
  InitLogResult log =
      InitLog("NUVRAappLog/launcher.log", "[T]", Logger::kShortFile);
  ASSERT_FALSE(log.error);
  // Never read: the copy of it fails first.
  const std::string_view huge("x", size_t{1} << 50);
  const std::vector<std::string> list = {"a"};
  SourcePosition here;
  log.logger->Println({"long", huge}, here);
  log.logger->Printf("%s", {huge}, here);
  log.logger->Output(huge, here);
  log.logger->Println({"after", list}, here);
  const std::string notice =
      "[T]logger_test.cc:" + std::to_string(here.line) +
      ": a log entry could not be built: std::bad_alloc\n";
  EXPECT_EQ(testutil::ReadFile(LogPath()),
            "a line cut short\n" + notice + notice + notice +
                "[T]logger_test.cc:" + std::to_string(here.line) +
                ": after [a]\n");
}

// Reads what `fd` holds now (a non-blocking FIFO).
std::string Drain(int fd) {
  std::string drained;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    drained.append(buffer, static_cast<size_t>(n));
  return drained;
}

// The launcher log on a FIFO whose reader has stopped reading: reader_
// reads only when the test asks, filler_ fills the pipe to the last byte.
class FifoLogTest : public InitLogTest {
 protected:
  void SetUp() override {
    InitLogTest::SetUp();
    ASSERT_FALSE(MakeFolders(DirPart(LogPath()), 0777));
    ASSERT_EQ(mkfifo(LogPath().c_str(), 0600), 0);
    reader_.reset(open(LogPath().c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader_.valid());
    log_ = InitLog("NUVRAappLog/launcher.log", "", 0);
    ASSERT_FALSE(log_.error) << log_.error.text();
    filler_.reset(open(LogPath().c_str(), O_WRONLY | O_NONBLOCK));
    ASSERT_TRUE(filler_.valid());
    // Whole pages, then single bytes until not one more fits.
    const std::string page(4096, 'x');
    while (write(filler_.get(), page.data(), page.size()) ==
           static_cast<ssize_t>(page.size())) {
    }
    while (write(filler_.get(), "x", 1) == 1) {
    }
  }

  UniqueFd reader_, filler_;
  InitLogResult log_;
};

TEST_F(FifoLogTest, AnEntryCutShortIsEndedBeforeTheNextOne) {
  // A FIFO with less room than the entry takes the part that fits (an entry
  // over PIPE_BUF is not all or nothing), as a full disk would.
  std::string one_page(4096, '\0');
  ASSERT_EQ(read(reader_.get(), one_page.data(), one_page.size()), 4096);
  const std::string long_entry(8192, 'a');
  log_.logger->Println({long_entry});
  const std::string drained = Drain(reader_.get());
  ASSERT_NE(drained.find('a'), std::string::npos) << "nothing was written";
  const std::string written = drained.substr(drained.find('a'));
  ASSERT_LT(written.size(), long_entry.size()) << "the entry was not cut";
  log_.logger->Println({"next"});
  log_.logger->Println({"after"});
  EXPECT_EQ(Drain(reader_.get()), "\nnext\nafter\n");
}

TEST_F(FifoLogTest, AFifoNobodyReadsNeverHoldsAnEntry) {
  log_.logger->Println({"dropped"});  // returns: a blocking write never would
  const std::string drained = Drain(reader_.get());
  EXPECT_EQ(drained, std::string(drained.size(), 'x'));
  // Room again: the next entry lands whole, on a line of its own.
  log_.logger->Println({"after"});
  EXPECT_EQ(Drain(reader_.get()), "after\n");
}

TEST_F(InitLogTest, UnopenableLogIsAnError) {
  // The data folder is a file: nothing below it can be created.
  testutil::WriteFile(userDataPath, "file");
  InitLogResult log = InitLog("NUVRAappLog/launcher.log", "", 0);
  EXPECT_TRUE(log.error);
  EXPECT_FALSE(log.logger);
  EXPECT_NE(log.error.text().find(LogPath()), std::string::npos);
}

}  // namespace
}  // namespace nuvra
