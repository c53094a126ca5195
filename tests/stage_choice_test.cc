/*
 * Parses decimal texts and passes each result on to the stage decision with run index 1, so a
 * single table pins down both the number read and the stage that follows from it.
 */
#include "stage_choice.h"

#include <gtest/gtest.h>

#include <limits>

namespace nuvra {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Out-of-range text gives the nearest limit with ok false: 9223372036854775808 gives kMax. A stray
// character outranks overflow, so "99999999999999999999x" gives 0.
TEST(ParseDecimalInt64, AcceptsSignedDecimalsInRangeOnly) {
  struct Case {
    const char* text;
    int64_t value;
    bool ok;
    // Needs both ok and a value of at least 1; an overflow's kMax therefore doesn't select the
    // daemon.
    bool daemon;  // with runIdx 1
  } cases[] = {
      {"1", 1, true, true},
      {"7", 7, true, true},
      {"+1", 1, true, true},
      {"01", 1, true, true},
      {"9223372036854775807", kMax, true, true},
      {"0", 0, true, false},
      {"-3", -3, true, false},
      {"-0", 0, true, false},
      {"-9223372036854775808", kMin, true, false},
      {"", 0, false, false},
      {"+", 0, false, false},
      {"-", 0, false, false},
      {" 1", 0, false, false},
      {"1 ", 0, false, false},
      {"a", 0, false, false},
      {"1a", 0, false, false},
      {"1_0", 0, false, false},
      {"0x10", 0, false, false},
      {"++1", 0, false, false},
      {"9223372036854775808", kMax, false, false},
      {"99999999999999999999999", kMax, false, false},
      {"-9223372036854775809", kMin, false, false},
      {"99999999999999999999x", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    ParsedIndex parsed = ParseDecimalInt64(c.text);
    EXPECT_EQ(parsed.value, c.value);
    EXPECT_EQ(parsed.ok, c.ok);
    EXPECT_EQ(IsDaemonStage(parsed, 1), c.daemon);
  }
}

}  // namespace
}  // namespace nuvra
