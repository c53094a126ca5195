/*
 * Checks that a default-constructed error tests false yet still prints as "<nil>", and that an
 * errno value becomes text behind its context.
 */
#include "error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace nuvra {
namespace {

TEST(Error, AbsentAndPresent) {
  EXPECT_FALSE(Error());
  EXPECT_EQ(Error().ToString(), "<nil>");
  Error failed = Error::New("exit status 3");
  EXPECT_TRUE(failed);
  EXPECT_EQ(failed.ToString(), "exit status 3");
}

// The C library's text for ENOENT begins with a capital N, so this fails if it is passed through
// unchanged.
TEST(PosixError, LowerCaseErrnoTextAfterContext) {
  EXPECT_EQ(PosixError("open /x", ENOENT).text(),
            "open /x: no such file or directory");
  EXPECT_EQ(PosixError("fork/exec /y", EACCES).text(),
            "fork/exec /y: permission denied");
  EXPECT_EQ(PosixError("fork/exec /z", E2BIG).text(),
            "fork/exec /z: argument list too long");
}

}  // namespace
}  // namespace nuvra
