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

// The folder the toolkit runs in. GNUstep starts its notification server
// (gdnc) from the first stage, and gdnc keeps the folder it was started in
// as its own for good, so a launch folder on a mounted volume would stay
// busy. On Linux EnterToolkitFolder moves the process to "/" and
// LeaveToolkitFolder moves it back to where it was, before the daemon
// stage starts there; on macOS both do nothing. Either may be called more
// than once; Leave without Enter does nothing. Either may be called from
// any thread: the way back is taken by one caller alone (an atomic
// exchange), so a Leave of the launch watch's while the main thread is held
// in the toolkit moves the process once.
void EnterToolkitFolder();
void LeaveToolkitFolder();

}  // namespace nuvra
