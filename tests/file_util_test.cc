#include "file_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

namespace nuvra {
namespace {

bool Blocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

// Opening never waits for a FIFO's peer, and the descriptor it gives is a
// blocking one all the same, as the writes and reads after it expect.
TEST(OpenFile, FifosDoNotBlockAndDescriptorsEndUpBlocking) {
  testutil::TempDir dir;
  const std::string file = dir.path() + "/file", fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);

  OpenResult regular = OpenForAppend(file, 0666);
  ASSERT_FALSE(regular.error) << regular.error.text();
  EXPECT_TRUE(Blocking(regular.fd.get()));
  EXPECT_TRUE(fcntl(regular.fd.get(), F_GETFL) & O_APPEND);

  OpenResult unread = OpenForAppend(fifo, 0666);
  EXPECT_FALSE(unread.fd.valid());
  EXPECT_EQ(unread.error.text(), "open " + fifo + ": a FIFO with no reader");

  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OpenResult read_one = OpenForAppend(fifo, 0666);
  ASSERT_FALSE(read_one.error) << read_one.error.text();
  EXPECT_TRUE(Blocking(read_one.fd.get()));
  close(reader);
}

TEST(ReadWholeFile, FifoNeedsAWriter) {
  testutil::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ReadResult unwritten = ReadWholeFile(fifo);
  EXPECT_EQ(unwritten.error.text(), "read " + fifo + ": a FIFO with no writer");
  EXPECT_EQ(unwritten.content, "");

  // A writer that has written part before the read and the rest after it.
  // The test holds a reader of its own meanwhile, so the writer's open
  // succeeds at once and its first write has somewhere to go.
  int anchor = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(anchor, 0);
  int opened[2];
  ASSERT_EQ(pipe(opened), 0);
  pid_t writer = fork();
  if (writer == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0 || write(fd, "{\"a\":", 5) != 5) _exit(1);
    if (write(opened[1], "", 1) != 1) _exit(1);
    usleep(100 * 1000);
    if (write(fd, " 1}", 3) != 3) _exit(1);
    _exit(0);
  }
  close(opened[1]);
  char ready;
  ASSERT_EQ(read(opened[0], &ready, 1), 1);
  close(opened[0]);
  ReadResult written = ReadWholeFile(fifo);
  close(anchor);
  EXPECT_FALSE(written.error) << written.error.text();
  EXPECT_EQ(written.content, "{\"a\": 1}");
  int status;
  waitpid(writer, &status, 0);
}

}  // namespace
}  // namespace nuvra
