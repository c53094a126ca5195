// macOS parts of loading the application shell.
#include <mach-o/dyld.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "app_shell_loader.h"
#include "paths.h"

namespace nuvra {

ModulePathResult AppShellModulePath() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);  // reports the size needed
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) {
    return {{}, Error::New("executable path unavailable")};
  }
  // NOTE: the path may hold symbolic links, "." and ".."; dyld resolves
  // @executable_path through them, so resolve it the same way.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {{}, PosixError("realpath " + path, errno)};
  std::string resolved(real);
  std::free(real);
  // Contents/MacOS/nuvradevtools -> Contents/Frameworks/libnuvraappshell.dylib
  return {JoinPath({DirPart(resolved), "../Frameworks/libnuvraappshell.dylib"}),
          Error()};
}

// AppKit starts no helper in the launch folder, and it turns relative
// document arguments into paths against the current folder: stay there.
void EnterToolkitFolder() {}
void LeaveToolkitFolder() {}

}  // namespace nuvra
