// Error values. A fallible operation returns its result next to an Error;
// an Error that holds nothing means success. Nothing here throws.
#pragma once

#include <string>
#include <string_view>

namespace nuvra {

class [[nodiscard]] Error {
 public:
  // No error.
  Error() = default;
  static Error New(std::string text) { return Error(std::move(text)); }

  // True when this holds an error (so `if (err)` reads "if it failed").
  explicit operator bool() const { return failed_; }
  const std::string& text() const { return text_; }
  // The error's text, or "<nil>" for no error, as logs show it.
  std::string ToString() const { return failed_ ? text_ : "<nil>"; }

 private:
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}
  bool failed_ = false;
  std::string text_;
};

// The text of an errno value in lower case ("no such file or directory"),
// the style of every error text the launcher writes.
std::string ErrnoText(int errnum);

// "<context>: <errno text>", for example "open /x/launcher.log: permission
// denied".
Error PosixError(std::string_view context, int errnum);

}  // namespace nuvra
