#include "decimal_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace nuvra {
namespace {

std::string Fixed(double value, int fraction_digits) {
  // 309 integer digits at most, a sign, a point and the fraction.
  std::string text(330 + static_cast<size_t>(fraction_digits), '\0');
  int length =
      std::snprintf(text.data(), text.size(), "%.*f", fraction_digits, value);
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

bool ReadsBackAs(const std::string& text, double value) {
  return std::strtod(text.c_str(), nullptr) == value;
}

// `text` (a plain decimal) one unit larger in its last digit, away from
// zero.
std::string OneUnitAwayFromZero(std::string text) {
  size_t i = text.size();
  while (i-- > 0) {
    char& c = text[i];
    if (c == '.') continue;
    if (c == '-') break;
    if (c != '9') {
      ++c;
      return text;
    }
    c = '0';
  }
  // All nines: one more leading digit.
  text.insert(text[0] == '-' ? 1 : 0, 1, '1');
  return text;
}

// frexp's exponent, read from the bits (so that the launcher needs no libm):
// |value| < 2^exponent. A subnormal value gets the least normal exponent,
// which still bounds it.
int BinaryExponent(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  return (biased == 0 ? 1 : biased) - 1022;
}

}  // namespace

std::string ShortestFixedText(double value) {
  if (!std::isfinite(value)) return {};
  // An integral value has as many digits before the point as any other text
  // of it, so the nearest, itself, is the one.
  if (value == std::trunc(value)) return Fixed(value, 0);
  // The first fraction length that can hold any digit of the value.
  const int exponent = BinaryExponent(value);  // |value| < 2^exponent
  int fraction_digits =
      exponent >= 0 ? 1
                    : std::max(1, static_cast<int>(-exponent * 0.30102999) - 1);
  for (;; ++fraction_digits) {
    // The nearest text with this many fraction digits, if it reads back.
    std::string nearest = Fixed(value, fraction_digits);
    if (ReadsBackAs(nearest, value)) return nearest;
    // Just above a power of two the values are twice as far apart as just
    // below it, so the nearest text can miss, below the value, while the
    // next one up still reads back as it.
    if (std::fabs(std::strtod(nearest.c_str(), nullptr)) < std::fabs(value)) {
      std::string above = OneUnitAwayFromZero(nearest);
      if (ReadsBackAs(above, value)) return above;
    }
  }
}

}  // namespace nuvra
