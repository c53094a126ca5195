#include "file_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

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

// Only a regular file within the limit is read, and whatever else the path
// names fails at once: nothing here may block or read without end.
TEST(ReadRegularFile, ReadsOnlyARegularFileWithinTheLimit) {
  testutil::TempDir dir;
  const std::string path = dir.path() + "/file";
  constexpr size_t kLimit = 16;
  // A FIFO whose writer holds it open and writes nothing.
  std::vector<int> held;
  auto held_fifo = [&] {
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    held.push_back(open(path.c_str(), O_RDONLY | O_NONBLOCK));
    held.push_back(open(path.c_str(), O_WRONLY));
    ASSERT_GE(held.back(), 0);
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string want_content;
    std::string want_error;  // after "read PATH: "; empty: no error
  } cases[] = {
      {"small", [&] { testutil::WriteFile(path, "abc"); }, "abc", ""},
      {"at the limit",
       [&] { testutil::WriteFile(path, std::string(kLimit, 'x')); },
       std::string(kLimit, 'x'), ""},
      {"one byte past the limit",
       [&] { testutil::WriteFile(path, std::string(kLimit + 1, 'x')); }, "",
       "larger than 16 bytes"},
      {"a sparse terabyte",
       [&] {
         testutil::WriteFile(path, "");
         ASSERT_EQ(truncate(path.c_str(), off_t{1} << 40), 0);
       },
       "", "larger than 16 bytes"},
      {"a FIFO with a silent writer", held_fifo, "",
       "not a regular file: a FIFO"},
      {"a FIFO with no writer",
       [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }, "",
       "not a regular file: a FIFO"},
      {"a link to /dev/zero",
       [&] { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }, "",
       "not a regular file: a character device"},
      {"a folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0777), 0); }, "",
       "is a directory"},
      // A file whose size says 0 and that holds more (as /proc's do) is
      // read past its size, up to the limit.
      {"longer than its size says",
       [&] { ASSERT_EQ(symlink("/proc/self/maps", path.c_str()), 0); }, "",
       "larger than 16 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    c.make();
    const auto start = std::chrono::steady_clock::now();
    ReadResult read = ReadRegularFile(path, kLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(1));
    EXPECT_EQ(read.content, c.want_content);
    EXPECT_EQ(
        read.error.ToString(),
        c.want_error.empty() ? "<nil>" : "read " + path + ": " + c.want_error);
  }
  for (int fd : held) close(fd);
  std::filesystem::remove_all(path);
  ReadResult missing = ReadRegularFile(path, kLimit);
  EXPECT_EQ(missing.error.text(),
            "open " + path + ": no such file or directory");
  // Past its size, the whole of it within a larger limit.
  ASSERT_EQ(symlink("/proc/self/cmdline", path.c_str()), 0);
  EXPECT_NE(ReadRegularFile(path, 1 << 20).content.find("unit_tests"),
            std::string::npos);
  // A read that brings less than asked is not the end of such a file: smaps
  // comes a few records at a time, and its last mappings (the stack, the
  // vDSO) lie tens of KiB past the first short read.
  std::filesystem::remove(path);
  ASSERT_EQ(symlink("/proc/self/smaps", path.c_str()), 0);
  ReadResult smaps = ReadRegularFile(path, 1 << 24);
  ASSERT_FALSE(smaps.error) << smaps.error.text();
  EXPECT_NE(smaps.content.find("[stack]"), std::string::npos);
  EXPECT_NE(smaps.content.find("[vdso]"), std::string::npos);
}

}  // namespace
}  // namespace nuvra
