#include "error.h"

#include <cctype>
#include <cstring>

namespace nuvra {

std::string ErrnoText(int errnum) {
  std::string text = std::strerror(errnum);
  // strerror capitalises its first word; the launcher's texts are lower case.
  // Only the first letter changes, so names inside the text keep their case.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      (text.size() < 2 || !std::isupper(static_cast<unsigned char>(text[1])))) {
    text[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error PosixError(std::string_view context, int errnum) {
  std::string text(context);
  text += ": ";
  text += ErrnoText(errnum);
  return Error::New(std::move(text));
}

}  // namespace nuvra
