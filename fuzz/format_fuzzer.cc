// Any format string with any operands: the formatter must agree with a
// plain reference written independently, and line form must join operand
// texts with single spaces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "logger.h"

namespace {

// Scans left to right, copying the text before each percent sign and then settling the verb after
// it. For "a%s%" with operands x and y, "a" is copied, %s takes x, the final "%" stays as text,
// and the unused y adds "%!(EXTRA y)", giving "ax%%!(EXTRA y)".
std::string Reference(const std::string& format,
                      const std::vector<std::string>& operands) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    size_t percent = format.find('%', i);
    // A percent sign in last place has no verb, so it is copied as it stands; this test also keeps
    // format[percent + 1] in range.
    if (percent == std::string::npos || percent + 1 == format.size()) {
      out.append(format, i, std::string::npos);
      break;
    }
    out.append(format, i, percent - i);
    char verb = format[percent + 1];
    if (verb == '%') {
      out += '%';
    } else if (std::string("sdv").find(verb) != std::string::npos) {
      // A missing operand leaves `next` alone: "%d" with no operands gives "%!d(MISSING)" and no
      // EXTRA part.
      out += next < operands.size() ? operands[next++]
                                    : std::string("%!") + verb + "(MISSING)";
    } else {
      // An unknown verb uses up no operand, so "%x" with operand 7 gives "%x%!(EXTRA 7)".
      out += '%';
      out += verb;
    }
    // Steps over both characters, so in "%%s" the s is plain text and not a verb.
    i = percent + 2;
  }
  if (next < operands.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < operands.size(); ++k)
      out += (k > next ? ", " : "") + operands[k];
    out += ")";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pieces separated by NUL: the format, then up to three operands.
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  size_t start = 0;
  // Empty input still yields one empty piece, so pieces[0] exists; a NUL at the end yields an
  // empty last operand.
  for (;;) {
    size_t end = input.find('\0', start);
    pieces.push_back(input.substr(
        start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string format = pieces[0];
  std::vector<std::string> operands(pieces.begin() + 1, pieces.end());
  if (operands.size() > 3) operands.resize(3);
  while (operands.size() < 3)
    operands.push_back(std::to_string(operands.size()));
  // Counts only operands that came from the input, so the padding above reaches neither side of
  // the comparison.
  size_t used = pieces.size() - 1 < 3 ? pieces.size() - 1 : 3;

  std::vector<std::string> given(operands.begin(), operands.begin() + used);
  std::string got;
  std::string line;
  switch (used) {
    case 0:
      got = nuvra::FormatText(format, {});
      line = nuvra::LineText({});
      break;
    case 1:
      got = nuvra::FormatText(format, {operands[0]});
      line = nuvra::LineText({operands[0]});
      break;
    case 2:
      got = nuvra::FormatText(format, {operands[0], operands[1]});
      line = nuvra::LineText({operands[0], operands[1]});
      break;
    default:
      got = nuvra::FormatText(format, {operands[0], operands[1], operands[2]});
      line = nuvra::LineText({operands[0], operands[1], operands[2]});
  }
  if (got != Reference(format, given)) std::abort();
  std::string joined;
  // The separator depends on position, not content: an empty operand followed by "b" joins to "
  // b".
  for (size_t k = 0; k < given.size(); ++k) joined += (k ? " " : "") + given[k];
  if (line != joined) std::abort();
  return 0;
}
