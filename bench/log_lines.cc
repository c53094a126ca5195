// The cost of the launcher log's path check: N entries through a logger
// that follows its path (an fstat and a stat before each entry) and N
// through one that writes to its descriptor only, both appending to a file
// in FOLDER. Prints nanoseconds per entry for each.
//   log_lines FOLDER [N]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_util.h"
#include "logger.h"

namespace {

double NanosecondsPerEntry(nuvra::Logger& logger, int count) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    logger.Println({"启动NW.js进程成功, pid: ", i, " vidadoveVersion:", "1.0"});
  }
  std::chrono::duration<double, std::nano> spent =
      std::chrono::steady_clock::now() - start;
  return spent.count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: log_lines FOLDER [N]\n");
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 200000;
  const std::string folder = argv[1];
  const int flags =
      nuvra::Logger::kDate | nuvra::Logger::kTime | nuvra::Logger::kShortFile;
  nuvra::OpenResult plain_file =
      nuvra::OpenForAppend(folder + "/plain.log", 0666);
  nuvra::OpenedLog followed_file = nuvra::OpenLogFile(folder + "/followed.log");
  if (plain_file.error || followed_file.error) {
    std::fprintf(stderr, "log_lines: can't open the logs in %s\n",
                 folder.c_str());
    return 1;
  }
  nuvra::Logger plain(plain_file.fd.get(), "[NUVRAVIDADOVE]", flags);
  nuvra::Logger followed(std::move(followed_file), folder + "/followed.log",
                         "[NUVRAVIDADOVE]", flags);
  NanosecondsPerEntry(plain, count / 10);  // warm-up
  double plain_ns = NanosecondsPerEntry(plain, count);
  double followed_ns = NanosecondsPerEntry(followed, count);
  std::printf(
      "%d entries: descriptor only %.0f ns, following the path %.0f ns per "
      "entry (+%.0f ns, ratio %.2f)\n",
      count, plain_ns, followed_ns, followed_ns - plain_ns,
      followed_ns / plain_ns);
  return 0;
}
