/*
 * Runs two ways of removing repeated names from an environment list through tables of cases: one
 * keeps a name's first entry, the other keeps its last text in the first entry's place.
 */
#include "environment.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

using Env = std::vector<std::string>;

TEST(CopyEnvironFirstWins, KeepsTheFirstEntryOfEachName) {
  struct Case {
    Env in;
    Env want;
  } cases[] = {
      {{}, {}},
      {{"A=1", "B=2"}, {"A=1", "B=2"}},
      {{"A=1", "B=2", "A=3"}, {"A=1", "B=2"}},
      {{"a=1", "A=2"}, {"a=1", "A=2"}},  // names compare with case
      {{"NOEQ", "NOEQ", "A="}, {"NOEQ", "NOEQ", "A="}},
      {{"=x", "=y"}, {"=x"}},  // the empty name
      {{"A=1=2", "A=3"}, {"A=1=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(CopyEnvironFirstWins(c.in), c.want);
  }
}

// An entry without "=" is never merged, so {"X", "A=1", "X", "A=2"} keeps both X entries while A=2
// takes the slot of A=1.
TEST(MergeEnvLastWins, KeepsTheFirstPlaceAndTheLastText) {
  struct Case {
    Env in;
    Env want;
  } cases[] = {
      {{}, {}},
      {{"A=1", "B=2", "A=3"}, {"A=3", "B=2"}},
      {{"A=1", "B=2", "A=3", "B=", "A=4"}, {"A=4", "B="}},
      {{"a=1", "A=2"}, {"a=1", "A=2"}},
      {{"X", "A=1", "X", "A=2"}, {"X", "A=2", "X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(MergeEnvLastWins(c.in), c.want);
  }
}

}  // namespace
}  // namespace nuvra
