// The plain decimal text of a double: the shortest digits that read back as
// the same value, in fixed notation (no exponent), as std::to_chars with
// chars_format::fixed writes it.
//
// NOTE: Apple's libc++ ships the floating-point std::to_chars only from
// macOS 13.3 on, below the launcher's minimum system. The digits here come
// from the C library's correctly rounded printf conversions instead, checked
// by reading them back with strtod; both exist on every supported system.
// Both depend on the locale's decimal point; the launcher never leaves the
// "C" locale.
#pragma once

#include <string>

namespace nuvra {

// "1.5" for 1.50, "1000" for 1e3, "-0.25" for -2.5e-1, "-0" for -0.0. An
// integral value is written exactly (12345678901234567741440 for 1.2e22 and
// so on). Empty for infinities and NaN, which JSON can't hold.
std::string ShortestFixedText(double value);

}  // namespace nuvra
