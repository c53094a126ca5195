// Path cleaning: idempotent, no empty, "." or repeated-slash elements, no
// trailing slash, rooted exactly when the input is; joining two non-empty
// texts equals cleaning them put together with a slash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "paths.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string clean = nuvra::CleanPath(input);
  Check(nuvra::CleanPath(clean) == clean);
  Check(!clean.empty());
  Check((clean.front() == '/') == (!input.empty() && input.front() == '/'));
  Check(clean == "/" || clean.back() != '/');
  Check(clean.find("//") == std::string::npos);
  // Elements: none empty or "."; ".." only as leading elements of a
  // relative path.
  if (clean != "/" && clean != ".") {
    bool rooted = clean.front() == '/';
    bool leading = !rooted;
    size_t start = rooted ? 1 : 0;
    while (start <= clean.size()) {
      size_t end = clean.find('/', start);
      if (end == std::string::npos) end = clean.size();
      std::string element = clean.substr(start, end - start);
      Check(!element.empty() && element != ".");
      if (element == "..") {
        Check(leading);
      } else {
        leading = false;
      }
      start = end + 1;
    }
  }

  size_t split = input.find('\0');
  if (split != std::string::npos) {
    std::string a = input.substr(0, split), b = input.substr(split + 1);
    std::string joined = nuvra::JoinPath({a, b});
    if (!a.empty() && !b.empty())
      Check(joined == nuvra::CleanPath(a + "/" + b));
    if (a.empty() && b.empty()) Check(joined.empty());
    if (a.empty() && !b.empty()) Check(joined == nuvra::CleanPath(b));
  }
  return 0;
}
