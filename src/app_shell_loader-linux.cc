// Linux parts of loading the application shell.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app_shell_loader.h"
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

Error CheckDisplay() {
  // NOTE: GNUstep's back end raises an uncaught exception and exits when it
  // can't reach an X server; refuse before loading it.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') {
    return Error::New("no display: DISPLAY is not set");
  }
  return Error();
}

}  // namespace nuvra
