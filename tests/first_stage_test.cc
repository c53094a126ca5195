/*
 * Checks the daemon stage's environment at two points: as DaemonEnvironment builds it, and after
 * MergeEnvLastWins has reduced it to one entry per name. The built list may still hold a name
 * twice, an inherited entry and an appended one, and the merge settles which value counts.
 */
#include "first_stage.h"

#include <gtest/gtest.h>

#include "environment.h"

namespace nuvra {
namespace {

using Env = std::vector<std::string>;

TEST(DaemonEnvironment, AppendsHandOverVariablesThatWinTheMerge) {
  struct Case {
    Env inherited;
    std::string opened;
    Env want;         // as built
    Env want_merged;  // as the daemon stage receives it
  } cases[] = {
      {{"HOME=/h"},
       "",
       {"HOME=/h", "NUVRAVIDADOVE_DAEMON_IDX=1", "SUB_PROCESS=1"},
       {"HOME=/h", "NUVRAVIDADOVE_DAEMON_IDX=1", "SUB_PROCESS=1"}},
      {{"HOME=/h"},
       "/d/a b.txt",
       {"HOME=/h", "NUVRAVIDADOVE_DAEMON_IDX=1",
        "NUVRAVIDADOVE_OPEN_FILE=/d/a b.txt", "SUB_PROCESS=1"},
       {"HOME=/h", "NUVRAVIDADOVE_DAEMON_IDX=1",
        "NUVRAVIDADOVE_OPEN_FILE=/d/a b.txt", "SUB_PROCESS=1"}},
      // Inherited hand-over values keep their place but lose their value; an
      // inherited opened file stays when no document was opened.
      {{"NUVRAVIDADOVE_DAEMON_IDX=0", "NUVRAVIDADOVE_OPEN_FILE=/old",
        "SUB_PROCESS=7"},
       "",
       {"NUVRAVIDADOVE_DAEMON_IDX=0", "NUVRAVIDADOVE_OPEN_FILE=/old",
        "SUB_PROCESS=7", "NUVRAVIDADOVE_DAEMON_IDX=1", "SUB_PROCESS=1"},
       {"NUVRAVIDADOVE_DAEMON_IDX=1", "NUVRAVIDADOVE_OPEN_FILE=/old",
        "SUB_PROCESS=1"}},
      {{"NUVRAVIDADOVE_OPEN_FILE=/old", "A=1", "A=2"},
       "/new",
       {"NUVRAVIDADOVE_OPEN_FILE=/old", "A=1", "NUVRAVIDADOVE_DAEMON_IDX=1",
        "NUVRAVIDADOVE_OPEN_FILE=/new", "SUB_PROCESS=1"},
       {"NUVRAVIDADOVE_OPEN_FILE=/new", "A=1", "NUVRAVIDADOVE_DAEMON_IDX=1",
        "SUB_PROCESS=1"}},
  };
  // In the last case the build already drops A=2, because the first inherited A wins, but keeps
  // both opened-file entries; the merge then puts /new where /old stood.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.inherited) + " " + c.opened);
    Env built = DaemonEnvironment(c.inherited, 1, c.opened);
    EXPECT_EQ(built, c.want);
    // This holds only while the hand-over variables come after the inherited ones: in the opposite
    // order SUB_PROCESS=7 would override SUB_PROCESS=1.
    EXPECT_EQ(MergeEnvLastWins(built), c.want_merged);
  }
}

}  // namespace
}  // namespace nuvra
