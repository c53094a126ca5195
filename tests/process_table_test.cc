/*
 * Tests the reading of process data at two levels. The parsers are given literal records in the
 * layouts of Linux's /proc files and of the macOS argument area, with no platform condition around
 * them. ProcessTable is then run once on the live system and once over a fake ProcessReader that
 * it owns. The table takes its entries from the reader up front and asks for a path or first
 * argument only when a question needs it, which the fake's log of reads makes visible.
 */
#include "process_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace nuvra {
namespace {

// A name may contain spaces and ")", so it ends at the last ")" within reach, not the first: "42
// (x) (y)) S 9 1" holds the name "x) (y)". A line may stop after the parent id and still be
// accepted, but a field that isn't a number on the way to the flags (field 9) or the start time
// (field 22) rejects it.
TEST(ParseProcStat, NamesWithSpacesAndParentheses) {
  struct Case {
    const char* line;
    bool ok;
    const char* comm;
    char state;
    pid_t ppid;
    // The zero defaults are expectations too: a line that ends before these fields must leave them
    // 0.
    unsigned flags = 0;
    uint64_t start_time = 0;
  } cases[] = {
      {"42 (nuvradevtools) S 1 42 42 0 -1 4194560", true, "nuvradevtools", 'S',
       1, 4194560},
      // Exiting: PF_EXITING among the flags, the rest of the line as the
      // kernel writes it.
      {"42 (nuvradevtools) S 1 42 42 0 -1 4194628 98 0 0 0 1 0 0 0 20 0 1 0\n",
       true, "nuvradevtools", 'S', 1, 4194628},
      // A whole line: the start time is field 22; negative fields before it.
      {"42 (a b) S 1 42 42 0 -1 4194560 98 0 0 0 1 0 0 0 20 -5 1 0 8765432 "
       "1234 56 18446744073709551615\n",
       true, "a b", 'S', 1, 4194560, 8765432},
      {"42 (a) S 1 42 42 0 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 x1 5\n", false, "a",
       '?', 0},
      {"42 (a) S 1 -3 4 0 -1\n", true, "a", 'S', 1},
      {"42 (a) S 1 2 3 4 5 flags", false, "a", '?', 0},
      {"42 (a) S 1 2 x 4 5 6", false, "a", '?', 0},
      {"42 (a b) R 7 1", true, "a b", 'R', 7},
      {"42 (x) (y)) S 9 1", true, "x) (y)", 'S', 9},
      {"42 ((() Z 3 1\n", true, "((", 'Z', 3},
      // The longest name, a kernel thread's (63 bytes), ")" inside it.
      {"2 (kworker/u16:0-events_unbound) (a) (b) (c) (d) (e) (f) (g) (hij)) "
       "S 2 0",
       true, "kworker/u16:0-events_unbound) (a) (b) (c) (d) (e) (f) (g) (hij)",
       'S', 2},
      {"42 () S 5 1", true, "", 'S', 5},
      {"42 (a) Z 12\n", true, "a", 'Z', 12},
      // A ")" past the longest name's reach: no record.
      {"42 (a) S 1 42 42 0 -1 4194560 98 0 0 0 1 0 0 0 20 0 1 0 8765432 "
       "1234 56 )",
       false, "", '?', 0},
      {"42 (a) S", false, "", '?', 0},
      {"42 (a) S x 1", false, "a", '?', 0},
      {"42 (a) S 1x 1", false, "a", '?', 0},
      {"42 (a) SZ 1", false, "a", '?', 0},
      {"42 a S 1", false, "", '?', 0},
      {"", false, "", '?', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StatRecord record = ParseProcStat(c.line);
    EXPECT_EQ(record.ok, c.ok);
    // For a rejected line only ok is specified; the name, state and parent in those rows are not
    // compared.
    if (c.ok) {
      EXPECT_EQ(record.comm, c.comm);
      EXPECT_EQ(record.state, c.state);
      EXPECT_EQ(record.ppid, c.ppid);
      EXPECT_EQ(record.flags, c.flags);
      EXPECT_EQ(record.start_time, c.start_time);
    }
  }
  // These rows are picked by position, so new rows must not be put before them. 4194628 is
  // 0x400144 and 4194560 is 0x400100; the exiting flag, 0x4, is set only in the former.
  EXPECT_NE(ParseProcStat(cases[1].line).flags & kProcessExitingFlag, 0u);
  EXPECT_EQ(ParseProcStat(cases[0].line).flags & kProcessExitingFlag, 0u);
}

// The label counts only at the start of a line, so the "Uid:" inside the Name line is passed over
// and 65534 is found. A missing, negative or too large number gives no value instead of 0, because
// 0 is a real answer: root.
TEST(ParseStatusRealUid, TakesTheFirstNumberOfTheUidLine) {
  struct Case {
    const char* status;
    std::optional<uid_t> want;
  } cases[] = {
      {"Name:\tx\nState:\tS\nUid:\t1000\t0\t0\t0\nGid:\t5\n", 1000},
      {"Uid:\t0\t1000\t1000\t1000\n", 0},
      {"Name:\tUid:\t7\nUid:\t65534\t65534\t65534\t65534", 65534},
      {"Name:\tx\nGid:\t5\n", std::nullopt},
      {"Uid:\t\nGid:\t5\n", std::nullopt},
      {"Uid:\t-1\t0\n", std::nullopt},
      {"Uid:\t99999999999\t0\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(ParseStatusRealUid(c.status), c.want);
  }
}

// "nuvradevtools H" has 15 characters, the most Linux keeps of a name, so it may have been cut and
// the last path element of the long source replaces it. The 13-character "nuvradevtools" is kept
// even though its long source differs. A possibly cut name without a long source gives "", not the
// cut text.
TEST(ProcessName, LongShortNamesComeFromTheLongSource) {
  struct Case {
    const char* comm;
    const char* long_source;
    const char* want;
  } cases[] = {
      {"nuvradevtools", "/x/whatever", "nuvradevtools"},
      {"nuvradevtools H", "/A.app/Contents/MacOS/nuvradevtools Helper",
       "nuvradevtools Helper"},
      {"nuvradevtools H", "nuvradevtools Helper (GPU)",
       "nuvradevtools Helper (GPU)"},
      {"abcdefghijklmnop", "/bin/longname", "longname"},
      {"nuvradevtools H", "", ""},
      {"", "/x/y", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comm);
    EXPECT_EQ(ProcessName(c.comm, c.long_source), c.want);
  }
  // The explicit length 8 carries the NULs into the view; built from the literal alone, it would
  // already end at the first NUL and leave nothing to cut.
  EXPECT_EQ(FirstArgument(std::string_view("/a/b\0-x\0", 8)), "/a/b");
  EXPECT_EQ(FirstArgument("no-nul"), "no-nul");
}

// Linux appends " (deleted)" to the link of a running program whose file was removed. The mark
// includes its leading space, so a file really named "(deleted)" keeps its name.
TEST(ExecutableFromLink, DropsTheRemovedFileMark) {
  EXPECT_EQ(ExecutableFromLink("/a/nuvradevtools Helper"),
            "/a/nuvradevtools Helper");
  EXPECT_EQ(ExecutableFromLink("/a/nuvradevtools Helper (deleted)"),
            "/a/nuvradevtools Helper");
  EXPECT_EQ(ExecutableFromLink("/a/(deleted)"), "/a/(deleted)");
  EXPECT_EQ(ExecutableFromLink(""), "");
}

// A KERN_PROCARGS2 record: the argument count, then `strings` as they are.
std::string Area(int argc, std::string_view strings) {
  // The count goes in with the machine's own int size and byte order. The caller's strings must
  // bring their own NULs, as none are added here.
  std::string area(sizeof argc, '\0');
  std::memcpy(area.data(), &argc, sizeof argc);
  area.append(strings);
  return area;
}

// The path ends at its first NUL, further NULs are padding, and the next string is the first
// argument. A path without a NUL is rejected, while an argument cut off by the end of the area is
// accepted. An absent argument is valid only with a count of 0. The sv suffix is needed for the
// literals to keep their embedded NULs.
TEST(ParseArgumentArea, ExecutablePathAndFirstArgument) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    std::string area;
    bool ok;
    std::string_view path, first;
  } cases[] = {
      {"normal", Area(2, "/bin/x\0/bin/x\0-a\0HOME=/h\0"sv), true, "/bin/x",
       "/bin/x"},
      {"padded path", Area(1, "/bin/xy\0\0\0\0\0\0xy\0PATH=/\0"sv), true,
       "/bin/xy", "xy"},
      {"first argument differs",
       Area(1, "/A.app/Contents/MacOS/nuvradevtools\0nuvradevtools\0"sv), true,
       "/A.app/Contents/MacOS/nuvradevtools", "nuvradevtools"},
      {"rewritten in place, stale tail",
       Area(
           2,
           "/A.app/Contents/MacOS/nuvradevtools\0\0\0nuvradevtools Daemon\0/nuvradevtools\0x\0"sv),
       true, "/A.app/Contents/MacOS/nuvradevtools", "nuvradevtools Daemon"},
      // Skipped with the padding, as ps does: the next string is taken.
      {"empty first argument", Area(2, "/bin/x\0\0\0\0\0-a\0"sv), true,
       "/bin/x", "-a"},
      {"no argument at all", Area(0, "/bin/x\0\0\0"sv), true, "/bin/x", ""},
      {"first argument cut off", Area(1, "/bin/x\0/bin/x"sv), true, "/bin/x",
       "/bin/x"},
      {"nothing after the padding", Area(1, "/bin/x\0\0\0"sv), false, "", ""},
      {"no NUL", Area(1, "/bin/x"), false, "", ""},
      {"argument count only", Area(1, ""), false, "", ""},
      {"shorter than the count", std::string("\1\0\0", 3), false, "", ""},
      {"empty", std::string(), false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArgumentArea parsed = ParseArgumentArea(c.area);
    EXPECT_EQ(parsed.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(parsed.executable_path, c.path);
      EXPECT_EQ(parsed.first_argument, c.first);
    }
  }
}

// Depends on how the test program is started: its file must be called unit_tests, and argument 0
// must be a path that stat can resolve from the current folder.
TEST(ProcessTable, HoldsThisProcessInAscendingOrder) {
  ProcessTable table = ProcessTable::Read();
  const std::vector<ProcessEntry>& entries = table.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](const ProcessEntry& a, const ProcessEntry& b) {
                               return a.pid < b.pid;
                             }));
  auto self =
      std::find_if(entries.begin(), entries.end(),
                   [](const ProcessEntry& p) { return p.pid == getpid(); });
  // Stops the test here, because self is dereferenced below.
  ASSERT_NE(self, entries.end());
  EXPECT_EQ(self->ppid, getppid());
  EXPECT_EQ(table.Name(*self), "unit_tests");
  EXPECT_EQ(table.FirstArgument(getpid()),
            ::testing::internal::GetArgvs().at(0));

  struct stat own;
  ASSERT_EQ(stat(::testing::internal::GetArgvs().at(0).c_str(), &own), 0);
  std::optional<FileIdentity> executable = table.Executable(getpid());
  ASSERT_TRUE(executable.has_value());
  // Device and inode are compared instead of path text, so a relative argument 0 or a symbolic
  // link to the program still matches.
  EXPECT_EQ(*executable, (FileIdentity{own.st_dev, own.st_ino}));
  // This id is far above those Linux and macOS hand out, so no process has it; the answers must be
  // empty, not a failure.
  EXPECT_FALSE(table.Executable(0x7fffffff).has_value());
  EXPECT_EQ(table.FirstArgument(0x7fffffff), "");
}

// A reader that serves what a case lays out and records what is read.
class FakeReader : public ProcessReader {
 public:
  FakeReader(std::string naming_path, std::string first_argument,
             std::vector<std::string>* reads)
      : naming_path_(std::move(naming_path)),
        first_argument_(std::move(first_argument)),
        reads_(reads) {}

  // Process 7 has a 15-character name that may be cut, process 9 a short one that needs no further
  // reading.
  std::vector<ProcessEntry> ReadAll() override {
    return {{7, 1, "nuvradevtools H", false, false},
            {9, 1, "sh", false, false}};
  }
  std::string NamingPath(pid_t pid) override {
    reads_->push_back("path " + std::to_string(pid));
    return naming_path_;
  }
  std::string ReadFirstArgument(pid_t pid) override {
    reads_->push_back("argument " + std::to_string(pid));
    return first_argument_;
  }
  std::optional<FileIdentity> Executable(pid_t) override {
    return std::nullopt;
  }
  std::optional<uid_t> RealUserId(pid_t) override { return std::nullopt; }
  std::optional<ProcessEntry> ReadEntry(pid_t) override { return std::nullopt; }

 private:
  std::string naming_path_, first_argument_;
  // Borrowed: the test reads the log after the table has taken over the reader, so the vector must
  // outlive both.
  std::vector<std::string>* reads_;
};

// The first argument is a fallback, read only if the naming path is empty. With neither, the name
// is "".
TEST(ProcessTable, NamesAPossiblyCutNameByItsPathThenItsFirstArgument) {
  using Reads = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string naming_path, first_argument;
    std::string want;
    Reads want_reads;
  } cases[] = {
      {"naming path",
       "/b/nuvradevtools Helper",
       "/c/other",
       "nuvradevtools Helper",
       {"path 7"}},
      {"first argument",
       "",
       "/c/nuvradevtools Helper (GPU)",
       "nuvradevtools Helper (GPU)",
       {"path 7", "argument 7"}},
      {"neither", "", "", "", {"path 7", "argument 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reads reads;
    ProcessTable table(
        std::make_unique<FakeReader>(c.naming_path, c.first_argument, &reads));
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(table.Name(table.entries()[1]), "sh");  // short: read nothing
    EXPECT_EQ(table.Name(table.entries()[0]), c.want);
    // Must be checked before the FirstArgument call below, which in the "naming path" row adds
    // "argument 7" itself.
    EXPECT_EQ(reads, c.want_reads);
    // A first argument read for the name is kept for the next question.
    EXPECT_EQ(table.FirstArgument(7), c.first_argument);
    // The single read comes from FirstArgument in the first row and from Name in the other two. In
    // "neither" the kept answer is "", so an empty text must also count as already read.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "argument 7"), 1);
  }
}

}  // namespace
}  // namespace nuvra
