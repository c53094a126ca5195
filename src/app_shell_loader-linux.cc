// Linux parts of loading the application shell.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "app_shell_loader.h"
#include "file_util.h"
#include "paths.h"

namespace nuvra {

ModulePathResult AppShellModulePath() {
  std::string target(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
    if (n < 0) return {{}, PosixError("readlink /proc/self/exe", errno)};
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return {JoinPath({DirPart(target), "libnuvraappshell.so"}), Error()};
    }
    target.resize(target.size() * 2);
  }
}

namespace {

std::atomic<int> launch_folder{-1};

}  // namespace

void EnterToolkitFolder() {
  if (launch_folder.load() >= 0) return;
  // O_PATH: no read permission needed to come back to it.
  int fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) fd = KeepOffStandardStreams(fd);
  // Without a way back, stay where it is.
  if (fd < 0) return;
  if (::chdir("/") != 0) {
    ::close(fd);
    return;
  }
  launch_folder.store(fd);
}

void LeaveToolkitFolder() {
  int fd = launch_folder.exchange(-1);
  if (fd < 0) return;
  // NOTE: should it fail, the daemon stage starts in "/"; nothing better
  // is left to do.
  static_cast<void>(::fchdir(fd));
  ::close(fd);
}

}  // namespace nuvra
