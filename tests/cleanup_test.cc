#include "cleanup.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

TEST(SelectRisidual, ProductWordAndParentOne) {
  std::vector<ProcessInfo> table = {
      {1, "init", 0},
      {10, "nuvradevtools", 1},           // kept
      {11, "nuvradevtools", 10},          // parent still running
      {12, "NuvraDevtools", 1},           // other case
      {13, "x nuvradevtools Helper", 1},  // kept: the word inside
      {14, "nuvradevtool", 1},
      {15, "", 1},
  };
  std::vector<Risidual> found = SelectRisidual(table);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].pid, 10);
  EXPECT_EQ(found[0].name, "nuvradevtools");
  EXPECT_EQ(found[0].ppid, 1);
  EXPECT_EQ(found[1].pid, 13);
  EXPECT_EQ(found[1].name, "x nuvradevtools Helper");
}

}  // namespace
}  // namespace nuvra
