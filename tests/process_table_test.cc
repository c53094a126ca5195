#include "process_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace nuvra {
namespace {

TEST(ParseProcStat, NamesWithSpacesAndParentheses) {
  struct Case {
    const char* line;
    bool ok;
    const char* comm;
    pid_t ppid;
  } cases[] = {
      {"42 (nuvradevtools) S 1 42 42 0 -1 4194560", true, "nuvradevtools", 1},
      {"42 (a b) R 7 1", true, "a b", 7},
      {"42 (x) (y)) S 9 1", true, "x) (y)", 9},
      {"42 ((() Z 3 1\n", true, "((", 3},
      {"42 () S 5 1", true, "", 5},
      {"42 (a) S 12\n", true, "a", 12},
      {"42 (a) S", false, "", 0},
      {"42 (a) S x 1", false, "a", 0},
      {"42 (a) S 1x 1", false, "a", 0},
      {"42 a S 1", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StatRecord record = ParseProcStat(c.line);
    EXPECT_EQ(record.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(record.comm, c.comm);
      EXPECT_EQ(record.ppid, c.ppid);
    }
  }
}

TEST(ProcessName, LongShortNamesComeFromTheFirstArgument) {
  struct Case {
    const char* comm;
    const char* first_argument;
    const char* want;
  } cases[] = {
      {"nuvradevtools", "/x/whatever", "nuvradevtools"},
      {"nuvradevtools H", "/A.app/Contents/MacOS/nuvradevtools Helper",
       "nuvradevtools Helper"},
      {"nuvradevtools H", "nuvradevtools Helper (GPU)", "nuvradevtools Helper (GPU)"},
      {"abcdefghijklmnop", "/bin/longname", "longname"},
      {"nuvradevtools H", "", ""},
      {"", "/x/y", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comm);
    EXPECT_EQ(ProcessName(c.comm, c.first_argument), c.want);
  }
  EXPECT_EQ(FirstArgument(std::string_view("/a/b\0-x\0", 8)), "/a/b");
  EXPECT_EQ(FirstArgument("no-nul"), "no-nul");
}

TEST(ListProcesses, HoldsThisProcessInAscendingOrder) {
  std::vector<ProcessInfo> table = ListProcesses();
  ASSERT_FALSE(table.empty());
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const ProcessInfo& a, const ProcessInfo& b) {
                               return a.pid < b.pid;
                             }));
  auto self = std::find_if(table.begin(), table.end(),
                           [](const ProcessInfo& p) { return p.pid == getpid(); });
  ASSERT_NE(self, table.end());
  EXPECT_EQ(self->ppid, getppid());
  EXPECT_EQ(self->name, "unit_tests");
}

}  // namespace
}  // namespace nuvra
