/*
 * Checks through the kernel, not just through the wrapper's own state, that moves, reset and
 * release leave a descriptor open or closed as ownership demands.
 */
#include "unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace nuvra {
namespace {

// fcntl fails on a closed number, so the answer holds only while nothing else has reopened that
// number.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceWhenItsLastOwnerGoes) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFd, ResetClosesTheOldAndReleaseGivesUp) {
  int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  UniqueFd held(a);
  held.reset(b);
  EXPECT_FALSE(IsOpen(a));
  EXPECT_EQ(held.release(), b);
  EXPECT_FALSE(held.valid());
  EXPECT_TRUE(IsOpen(b));
  ::close(b);
}

}  // namespace
}  // namespace nuvra
