#include "decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#if defined(__GLIBCXX__)
#include <charconv>
#endif

namespace nuvra {
namespace {

TEST(ShortestFixedText, GivesThePlainDecimalOfTheShortestRoundTrip) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {
      {1.5, "1.5"},
      {1e3, "1000"},
      {-0.25, "-0.25"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0, "0"},
      {-0.0, "-0"},
      {123456.789, "123456.789"},
      {0.001234, "0.001234"},
      {9.5, "9.5"},
      {0.95, "0.95"},
      {12345678901234567890123.0, "12345678901234567741440"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::infinity(), ""},
      {std::nan(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ShortestFixedText(c.value), c.want);
  }
  // The smallest subnormal, 4.9e-324, and the largest double.
  EXPECT_EQ(ShortestFixedText(std::ldexp(1.0, -1074)),
            "0." + std::string(323, '0') + "5");
  EXPECT_EQ(ShortestFixedText(1e308).size(), 309u);
}

#if defined(__GLIBCXX__)
// libstdc++'s to_chars is the reference where it exists (Linux): the same
// text for every value, including the powers of two, where the distance to
// the next value up doubles.
std::string Reference(double value) {
  char buffer[2048];
  auto [end, err] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                  std::chars_format::fixed);
  return err == std::errc() ? std::string(buffer, end) : "(to_chars failed)";
}

TEST(ShortestFixedText, MatchesToChars) {
  std::mt19937_64 random(20261221);
  std::vector<double> values;
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    values.push_back(std::ldexp(1.0, exponent));
    values.push_back(-std::ldexp(1.0, exponent));
    values.push_back(std::nextafter(std::ldexp(1.0, exponent), 0.0));
    values.push_back(std::ldexp(1.5, exponent));
  }
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
    // Values with a few decimal digits, as manifests hold them.
    values.push_back(static_cast<double>(random() % 100000) /
                     std::pow(10.0, static_cast<int>(random() % 8)));
  }
  int mismatches = 0;
  for (double value : values) {
    std::string got = ShortestFixedText(value), want = Reference(value);
    if (got != want && ++mismatches <= 10) {
      ADD_FAILURE() << "value " << std::hexfloat << value << ": got " << got
                    << ", want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}
#endif

}  // namespace
}  // namespace nuvra
