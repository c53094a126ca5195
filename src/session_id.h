// The session identifier passed to the application: letters drawn from a
// pseudo-random source of non-negative 63-bit integers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nuvra {

// A source of non-negative 63-bit integers.
using Int63Source = std::function<int64_t()>;

// `n` letters of a-z, A-Z. Each draw gives up to ten 6-bit indexes, taken from
// its low bits up; an index of 52 or more yields no letter but uses its slot.
// The result is filled from its last position to its first.
std::string RandStringBytesMaskImpr(int n, const Int63Source& source);

// The same with draws from the operating system's random source, so that
// launches differ; thread-safe.
std::string RandStringBytesMaskImpr(int n);

}  // namespace nuvra
