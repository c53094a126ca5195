#include "first_stage.h"

#include <unistd.h>

#include "app.h"
#include "logger.h"
#include "process_args.h"
#include "start_proc.h"

namespace nuvra {

std::vector<std::string> DaemonEnvironment(
    const std::vector<std::string>& environ, int64_t runIdx,
    const std::string& opened_file) {
  std::vector<std::string> env = CopyEnvironFirstWins(environ);
  env.push_back(FormatText("%s=%d", {"NUVRAVIDADOVE_DAEMON_IDX", runIdx}));
  if (!opened_file.empty()) {
    env.push_back(
        FormatText("%s=%s", {"NUVRAVIDADOVE_OPEN_FILE", opened_file}));
  }
  env.push_back(FormatText("%s=%d", {"SUB_PROCESS", 1}));
  return env;
}

void launchApplication(int64_t runIdx) {
  std::string macOpenedFile;
  Error shell = InitApplication();
  OnApplicationOpenFile([&macOpenedFile](const std::string& file_name) {
    Log->Println({"应用打开文件:", file_name});
    macOpenedFile = file_name;
  });
  OnApplicationDidFinishLaunching([&macOpenedFile, runIdx] {
    Log->Println({"应用启动完成"});
    auto [daemon, err] = startProc(
        osArgs(), DaemonEnvironment(osEnviron(), runIdx, macOpenedFile));
    if (err) {
      Log->Println({::getpid(), "启动守护进程失败: ", err});
    } else {
      Log->Println({::getpid(), ":", "启动守护进程成功, pid: ", daemon.pid});
    }
    TerminateApplication();
    Log->Println({"立即终止应用"});
  });
  Log->Println({"开始启动应用"});
  if (shell) {
    // Without the shell no document can arrive; still open the application.
    Log->Println(
        {"application shell unavailable, starting without it:", shell});
    callOnApplicationDidFinishLaunchingHandler();
  } else {
    RunApplication();
  }
  // The handlers refer to this frame; nothing may call them after it.
  OnApplicationOpenFile(nullptr);
  OnApplicationDidFinishLaunching(nullptr);
}

}  // namespace nuvra
