// The launcher's entry point: start-up in its fixed order, then the stage.
#include <unistd.h>

#include <cstdlib>

#include "app.h"
#include "catch_all.h"
#include "daemon.h"
#include "logger.h"
#include "paths.h"
#include "process_args.h"
#include "subprocess.h"

namespace {

// Ends the process once its stage is done. Every entry and line has been
// written with write(2), so nothing is buffered: the process ends at once,
// without the teardown of static objects; except where the toolkit was
// loaded (a first stage whose toolkit returned), whose exit handlers clean
// up after it, and under LeakSanitizer, whose check runs at exit.
[[noreturn]] void EndProcess(int status) {
  if (nuvra::AppShellLoaded()) std::exit(status);
#if defined(__SANITIZE_ADDRESS__)
  std::exit(status);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  std::exit(status);
#endif
#endif
  ::_exit(status);
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  // A stage that throws (a failed allocation) ends with its reason logged
  // and status 1, never with SIGABRT.
  const bool ran = nuvra::CatchAll("the launch failed:", [&] {
    nuvra::KeepExitStates();
    nuvra::SurviveBrokenPipes();
    nuvra::SaveProcessArgs(argc, argv, envp);
    nuvra::InitInfo();
    if (nuvra::InitLogger()) EndProcess(1);  // InitLog has reported it
    nuvra::Log->Println({"Hi ost..."});
    nuvra::NewDaemon().Run();
  });
  EndProcess(ran ? 0 : 1);
}
