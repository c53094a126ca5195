// Any bytes as package.json content and any key: the reader must return.
// A string member built from the input must come back as it was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "manifest.h"

namespace {

// Accepts only well-formed UTF-8, decoding each sequence to its code point: E2 82 AC starts as 2
// and grows to 0x82, then 0x20AC. The empty text is valid.
bool ValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80         ? 1
                    : (c >> 5) == 6  ? 2
                    : (c >> 4) == 14 ? 3
                    : (c >> 3) == 30 ? 4
                                     : 0;
    // Length 0 marks a byte that can't start a sequence. The size test stops the loop below from
    // reading past a cut-off one.
    if (length == 0 || i + length > text.size()) return false;
    uint32_t code = length == 1 ? c : c & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 2) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // Smallest code point for each length, indexed by length, to reject overlong forms: C0 80
    // decodes to 0, below 0x80.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMin[length] || code > 0x10ffff ||
        (code >= 0xd800 && code <= 0xdfff))
      return false;
    i += length;
  }
  return true;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string key =
      split == std::string::npos ? "version" : input.substr(0, split);
  std::string content =
      split == std::string::npos ? input : input.substr(split + 1);

  // Arbitrary content: only that it returns.
  nuvra::JsonMemberText(content, key);

  // Round trip: {"other": 1, KEY: CONTENT-as-a-string}.
  if (ValidUtf8(key) && ValidUtf8(content)) {
    // The nested member in front makes the reader skip an array and an object; with key "x" it
    // must also not take the inner null.
    std::string document = "{\"other\": [1, {\"x\": null}], " +
                           JsonString(key) + ": " + JsonString(content) + "}";
    std::string found = nuvra::JsonMemberText(document, key);
    // Key "other" would appear twice in the document, so its result is not compared.
    if (key != "other" && found != content) std::abort();
  }
  return 0;
}
