#include "session_id.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvra {
namespace {

constexpr char kAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A source that replays fixed draws and counts them.
struct Replay {
  std::vector<int64_t> draws;
  size_t next = 0;
  int64_t operator()() { return draws.at(next++); }
};

int64_t Pack(std::vector<int> indexes) {  // first index in the lowest bits
  int64_t value = 0;
  for (size_t i = indexes.size(); i-- > 0;) value = (value << 6) | indexes[i];
  return value;
}

TEST(RandStringBytesMaskImpr, FirstDrawZeroGivesTenA) {
  Replay source{{0}};
  EXPECT_EQ(RandStringBytesMaskImpr(10, std::ref(source)), "aaaaaaaaaa");
  EXPECT_EQ(source.next, 1u);  // ten letters from one draw
}

TEST(RandStringBytesMaskImpr, FillsFromTheEndAndSkipsHighIndexes) {
  // Indexes 1, 52 (skipped), 63 (skipped), 51, 0..: the first letter drawn is
  // the last of the text.
  Replay source{{Pack({1, 52, 63, 51, 2, 3, 4, 5, 6, 7}), Pack({25, 26, 27})}};
  // Ten slots, two skipped: eight letters from the first draw, two more from
  // the second.
  EXPECT_EQ(RandStringBytesMaskImpr(10, std::ref(source)), "AzhgfedcZb");
  EXPECT_EQ(source.next, 2u);
}

TEST(RandStringBytesMaskImpr, TopBitsOfADrawAreNeverUsed) {
  // Ten zero indexes, then only the bits above the tenth slot set.
  int64_t high = int64_t{0x7} << 60;
  Replay source{{high, 0}};
  EXPECT_EQ(RandStringBytesMaskImpr(11, std::ref(source)), "aaaaaaaaaaa");
}

TEST(RandStringBytesMaskImpr, ProcessSourceGivesLettersAndVaries) {
  std::string first = RandStringBytesMaskImpr(10);
  ASSERT_EQ(first.size(), 10u);
  for (char c : first)
    EXPECT_NE(std::string(kAlphabet).find(c), std::string::npos);
  // The source advances between identifiers of one process. (That each
  // process seeds its source afresh, a fixed seed would pass here; two
  // daemon stages' identifiers are compared end to end.)
  EXPECT_NE(first, RandStringBytesMaskImpr(10));
  EXPECT_EQ(RandStringBytesMaskImpr(0), "");
}

}  // namespace
}  // namespace nuvra
