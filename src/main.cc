// The launcher's entry point: start-up in its fixed order, then the stage.
#include "daemon.h"
#include "logger.h"
#include "paths.h"
#include "process_args.h"
#include "subprocess.h"

int main(int argc, char** argv, char** envp) {
  nuvra::KeepExitStates();
  nuvra::SurviveBrokenPipes();
  nuvra::SaveProcessArgs(argc, argv, envp);
  nuvra::InitInfo();
  if (nuvra::InitLogger()) return 1;  // InitLog has reported it
  nuvra::Log->Println({"Hi ost..."});
  nuvra::NewDaemon().Run();
  return 0;
}
