// Small helpers shared by the unit and end-to-end tests and the fake
// application: a temporary folder that removes itself, whole-file reads and
// writes, and the hex texts of the fake application's record.
#pragma once

#include <string>
#include <string_view>

namespace testutil {

// A folder under /tmp, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The whole file; empty when it can't be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Whether `path` exists (a dangling symbolic link counts).
bool Exists(const std::string& path);

// Each byte as two lower-case hex digits, as the fake application records
// texts ("a b" is "612062"), and back. Unhex ignores a last odd digit.
std::string Hex(std::string_view text);
std::string Unhex(std::string_view hex);

// Whether this build runs under AddressSanitizer, which ends the process at
// an allocation that fails instead of throwing std::bad_alloc: the tests of
// what a failed allocation leaves skip there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace testutil
