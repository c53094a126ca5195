/*
 * Runs real shell lines through RunCommand and checks the trimmed output and the error text, then
 * output too large for a pipe.
 */
#include "command.h"

#include <gtest/gtest.h>

namespace nuvra {
namespace {

TEST(RunCommand, OutputAndErrorTexts) {
  struct Case {
    const char* line;
    const char* output;
    const char* error;  // nullptr: no error
  } cases[] = {
      {"printf '  hello\\n\\t'", "hello", nullptr},
      {"echo out; echo err >&2", "out", nullptr},
      {"echo partial; exit 3", "", "exit status 3"},
      {"kill -TERM $$", "", "signal: terminated"},
      {"kill -KILL $$", "", "signal: killed"},
      {"kill 999999999", "", "exit status 1"},
      {"true", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto [output, err] = RunCommand(c.line);
    // Text printed before a failure is not returned: "echo partial; exit 3" gives an empty output.
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(err.ToString(), c.error == nullptr ? "<nil>" : c.error);
  }
}

TEST(RunCommand, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Far more than a pipe buffer on each stream, written alternately.
  auto [output, err] = RunCommand(
      "i=0; while [ $i -lt 2000 ]; do "
      "echo 0123456789012345678901234567890123456789012345678901234567890123; "
      "echo 0123456789012345678901234567890123456789012345678901234567890123 "
      ">&2; "
      "i=$((i+1)); done");
  EXPECT_FALSE(err);
  // Each turn sends 64 digits and a newline to standard output, 130000 bytes in all; trimming the
  // last newline leaves 129999.
  EXPECT_EQ(output.size(), 2000u * 65 - 1);
}

}  // namespace
}  // namespace nuvra
