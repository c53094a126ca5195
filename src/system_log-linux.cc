// Linux: the message is sent to the system logger's socket /dev/log the way
// glibc's syslog(3) does it (a datagram, or NUL-terminated on a stream
// socket), but never blocking: glibc's syslog waits as long as the logger's
// queue is full or its listen backlog is, so a stalled logger would hold a
// launch that must end. Here the whole report takes kReportLimit at most.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "system_log.h"
#include "unique_fd.h"

namespace nuvra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kSystemLogSocket[] = "/dev/log";
constexpr std::chrono::seconds kReportLimit{1};
// How often a connect to a full listen backlog is tried again; a Unix
// socket gives no readiness for that.
constexpr std::chrono::milliseconds kConnectRetry{10};

// "<11>Dec 21 11:28:47 nuvradevtools[42]: message", as glibc writes it for
// an error of a user program.
std::string SyslogRecord(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%h %e %T", &local);
  char header[96];
  std::snprintf(header, sizeof header, "<%d>%s %s[%d]: ", LOG_USER | LOG_ERR,
                stamp, kSystemLogName, static_cast<int>(::getpid()));
  return header + message;
}

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A non-blocking socket of `type` connected to the logger, or none when it
// can't be connected before `deadline` (`*failure` then holds the errno).
UniqueFd ConnectToLogger(int type, Clock::time_point deadline, int* failure) {
  UniqueFd socket(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) {
    *failure = errno;
    return {};
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, kSystemLogSocket);
  for (;;) {
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address),
                  sizeof address) == 0) {
      return socket;
    }
    // A stream listener whose backlog is full answers EAGAIN at once.
    *failure = errno;
    if ((*failure != EAGAIN && *failure != EINTR) || Clock::now() >= deadline)
      return {};
    std::this_thread::sleep_for(kConnectRetry);
  }
}

// Sends all of `data`, waiting for room until `deadline` at most.
void SendBefore(int socket, const std::string& data,
                Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(socket, data.data() + sent, data.size() - sent,
                       MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != ENOBUFS)) return;
    pollfd ready = {socket, POLLOUT, 0};
    if (::poll(&ready, 1, MillisecondsLeft(deadline)) <= 0) return;
  }
}

}  // namespace

void ReportToSystemLog(const std::string& message) {
  const Clock::time_point deadline = Clock::now() + kReportLimit;
  std::string record = SyslogRecord(message);
  int failure = 0;
  UniqueFd logger = ConnectToLogger(SOCK_DGRAM, deadline, &failure);
  if (!logger.valid() && failure == EPROTOTYPE) {
    // A stream socket: the record ends with a NUL there.
    logger = ConnectToLogger(SOCK_STREAM, deadline, &failure);
    record.push_back('\0');
  }
  if (logger.valid()) SendBefore(logger.get(), record, deadline);
}

}  // namespace nuvra
