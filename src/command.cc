#include "command.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "file_util.h"
#include "process_args.h"
#include "subprocess.h"
#include "unique_fd.h"

namespace nuvra {
namespace {

// A pipe whose two ends are close-on-exec and numbered 3 or above.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Error OpenPipe(Pipe* pipe) {
  int ends[2];
  if (::pipe(ends) != 0) return PosixError("pipe", errno);
  // No pipe2 on macOS: the flags are set right after. Only the daemon stage
  // runs commands, and it has one thread, so no spawn can come in between.
  pipe->read_end.reset(KeepOffStandardStreams(ends[0]));
  if (!pipe->read_end.valid()) {
    int saved = errno;
    ::close(ends[1]);
    return PosixError("pipe", saved);
  }
  pipe->write_end.reset(KeepOffStandardStreams(ends[1]));
  if (!pipe->write_end.valid()) return PosixError("pipe", errno);
  return Error();
}

// Reads both pipes to their end at once, so that a command filling one of
// them while we wait on the other can't block either side.
void Drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  char buffer[16384];
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open_count;
        continue;
      }
      sinks[i]->append(buffer, static_cast<size_t>(n));
    }
  }
}

// The command's output without white space around it: the C locale's
// white space, vertical tab and form feed included (the manifest's trim
// differs: JSON knows four white-space characters only).
std::string TrimSpace(const std::string& text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

CommandResult RunCommand(const std::string& line) {
  Pipe out, err;
  if (Error e = OpenPipe(&out); e) return {{}, e};
  if (Error e = OpenPipe(&err); e) return {{}, e};
  SpawnRequest request;
  request.path = "/bin/sh";
  request.argv = {"/bin/sh", "-c", line};
  request.env = osEnviron();
  request.stdout_fd = out.write_end.get();
  request.stderr_fd = err.write_end.get();
  SpawnResult started = Spawn(request);
  // The command's copies are now the only write ends: the reads below end
  // when the command (and whatever inherited them) has closed them.
  out.write_end.reset();
  err.write_end.reset();
  if (started.error) return {{}, started.error};
  std::string output, errors;
  Drain(out.read_end.get(), err.read_end.get(), &output, &errors);
  if (Error exit = WaitForExit(started.pid); exit) return {{}, exit};
  return {TrimSpace(output), Error()};
}

}  // namespace nuvra
