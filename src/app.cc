#include "app.h"

#include <dlfcn.h>

#include "app_shell_interface.h"
#include "app_shell_loader.h"
#include "catch_all.h"
#include "process_args.h"

namespace nuvra {
namespace {

// Testing `init` alone is enough for loaded(), because LoadShell stores the three pointers
// together, after checking them all.
struct AppShell {
  AppShellEntryFunction init = nullptr;
  AppShellEntryFunction run = nullptr;
  AppShellEntryFunction terminate = nullptr;
  bool loaded() const { return init != nullptr; }
};

AppShell& Shell() {
  static AppShell shell;
  return shell;
}

// The toolkit's exception in the entry point that runs, if it raised one.
std::string& ToolkitFailure() {
  static std::string reason;
  return reason;
}

// Runs a call into the module; the toolkit's exception in it, as an error.
// Entry points nest (the loop calls the handler that terminates), so an
// inner call's outcome is kept apart from the outer's.
template <typename Call>
Error CallShell(Call&& call) {
  std::string outer = std::move(ToolkitFailure());
  // A moved-from string has no specified value, so it is cleared here; leftover text would make a
  // successful call look failed.
  ToolkitFailure().clear();
  call();
  std::string failure = std::move(ToolkitFailure());
  // Puts the outer call's text back: when a handler inside the run call terminates the
  // application, the inner result goes to that handler and the run call keeps its own.
  ToolkitFailure() = std::move(outer);
  if (failure.empty()) return Error();
  return Error::New("toolkit exception " + failure);
}

// The argument vector handed to the toolkit; it must outlive the module.
std::vector<char*>& ToolkitArgs() {
  static std::vector<char*> args;
  return args;
}

// Fills `shell` only once every check has passed. After a failure it stays unloaded, so the next
// InitApplication tries the whole load again.
Error LoadShell(AppShell* shell) {
  ModulePathResult module_path = AppShellModulePath();
  if (module_path.error) return module_path.error;
  const std::string& path = module_path.path;
  // The module holds Objective-C classes, which can't be unloaded: it is
  // never closed.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = ::dlerror();
    return Error::New("load " + path + ": " +
                      (reason ? reason : "unknown error"));
  }
  auto bind = reinterpret_cast<AppShellBindFunction>(
      ::dlsym(module, APP_SHELL_BIND_SYMBOL));
  AppShell found;
  found.init = reinterpret_cast<AppShellEntryFunction>(
      ::dlsym(module, APP_SHELL_INIT_SYMBOL));
  found.run = reinterpret_cast<AppShellEntryFunction>(
      ::dlsym(module, APP_SHELL_RUN_SYMBOL));
  found.terminate = reinterpret_cast<AppShellEntryFunction>(
      ::dlsym(module, APP_SHELL_TERMINATE_SYMBOL));
  auto unavailable = reinterpret_cast<AppShellUnavailableFunction>(
      ::dlsym(module, APP_SHELL_UNAVAILABLE_SYMBOL));
  if (bind == nullptr || unavailable == nullptr || !found.init || !found.run ||
      !found.terminate) {
    return Error::New("load " + path + ": entry points missing");
  }
  std::vector<char*>& args = ToolkitArgs();
  // An earlier attempt may have failed after filling the list, so start afresh rather than append.
  args.clear();
  // The entries point into the strings without copying them, so those strings must stay alive and
  // unchanged while the toolkit can read argv.
  for (const std::string& arg : osArgs())
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The closing null is in the vector but not in argc: two arguments make a size of 3 and an argc
  // of 2.
  AppShellHost host = {callOnApplicationDidFinishLaunchingHandler,
                       callOnApplicationOpenFileHandler,
                       callOnApplicationToolkitFailure,
                       static_cast<int>(args.size() - 1), args.data()};
  // Binding comes before the availability check, since that check may already report an exception
  // through these callbacks.
  bind(&host);
  const char* reason = nullptr;
  // An exception during the check takes precedence over any reason it returns.
  if (Error err = CallShell([&] { reason = unavailable(); }); err) return err;
  if (reason != nullptr) return Error::New(reason);
  *shell = found;
  return Error();
}

}  // namespace

void FinishLaunchingWithoutShell() {
  callOnApplicationDidFinishLaunchingHandler();
}

// A repeated call skips the loading but runs the module's init entry point again.
Error InitApplication() {
  AppShell& shell = Shell();
  if (!shell.loaded()) {
    if (Error err = LoadShell(&shell); err) return err;
  }
  return CallShell(shell.init);
}

// A later call replaces the handler, and an empty one switches the event off.
void OnApplicationOpenFile(OpenFileHandler handler) {
  appOpenFileFunc = std::move(handler);
}

void OnApplicationDidFinishLaunching(DidFinishLaunchingHandler handler) {
  appDidFinishLaunchingFunc = std::move(handler);
}

Error RunApplication() {
  return Shell().loaded() ? CallShell(Shell().run) : Error();
}

Error TerminateApplication() {
  return Shell().loaded() ? CallShell(Shell().terminate) : Error();
}

bool AppShellLoaded() { return Shell().loaded(); }

}  // namespace nuvra

// The toolkit calls these from its own frames: nothing may be thrown back
// into them (see catch_all.h).

extern "C" void callOnApplicationDidFinishLaunchingHandler(void) noexcept {
  nuvra::CatchAll("the did-finish-launching handler failed:", [] {
    if (nuvra::appDidFinishLaunchingFunc) nuvra::appDidFinishLaunchingFunc();
  });
}

extern "C" void callOnApplicationToolkitFailure(const char* reason) noexcept {
  nuvra::CatchAll("the toolkit's exception could not be kept:", [reason] {
    nuvra::ToolkitFailure() = reason == nullptr ? "" : reason;
    if (nuvra::ToolkitFailure().empty()) nuvra::ToolkitFailure() = "unknown";
  });
}

extern "C" void callOnApplicationOpenFileHandler(
    const char* file_name) noexcept {
  // A copy that fails (a long path, little memory) loses this document
  // only: the launch goes on, and the daemon stage starts without it.
  nuvra::CatchAll(
      "open-file event dropped, the document is not handed over:", [file_name] {
        if (!nuvra::appOpenFileFunc) return;
        nuvra::appOpenFileFunc(file_name == nullptr ? std::string()
                                                    : std::string(file_name));
      });
}
