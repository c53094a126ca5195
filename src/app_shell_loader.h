// The platform parts of loading the application-shell module
// (app_shell_loader-linux.cc, app_shell_loader-darwin.cc).
#pragma once

#include <string>

#include "error.h"

namespace nuvra {

struct ModulePathResult {
  std::string path;  // empty when `error` is set
  Error error;
};

// Where the module is, found from the running executable file's own path
// with symbolic links resolved: beside it (Linux), or in the bundle's
// Contents/Frameworks (macOS, where code signing expects loadable code).
ModulePathResult AppShellModulePath();

// Whether the toolkit may have a display to run on (Linux: DISPLAY is set;
// whether it answers, the module itself checks).
Error CheckDisplay();

}  // namespace nuvra
