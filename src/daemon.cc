#include "daemon.h"

#include <unistd.h>

#include <ctime>

#include "catch_all.h"
#include "cleanup.h"
#include "environment.h"
#include "file_util.h"
#include "first_stage.h"
#include "hand_over.h"
#include "held_signals.h"
#include "logger.h"
#include "manifest.h"
#include "paths.h"
#include "process_args.h"
#include "session_id.h"
#include "stage_choice.h"
#include "subprocess.h"

namespace nuvra {
namespace {

// The application's standard output and error, held by the daemon until
// it exits. A log that can't be opened is not reported; it is none, and the
// application writes to the null device instead.
struct OutputLogs {
  UniqueFd stdout_log;
  UniqueFd stderr_log;
};

UniqueFd OpenOutputLog(const char* name) {
  return OpenForAppend(JoinPath({userDataPath, kLogFolder, name}), 0666).fd;
}

OutputLogs OpenOutputLogs() {
  return {OpenOutputLog("stdout.log"), OpenOutputLog("stderr.log")};
}

int OrNullDevice(const UniqueFd& fd) {
  return fd.valid() ? fd.get() : SpawnRequest::kNullDevice;
}

// Starts vidadoveExePath with `argsWithoutProg`, the daemon's environment,
// and its output going to `logs`.
SpawnResult StartVidadove(const std::vector<std::string>& argsWithoutProg,
                          const OutputLogs& logs) {
  SpawnRequest request;
  request.path = vidadoveExePath;
  // A bare name (the launcher's folder could not be found) is looked up
  // along $PATH; a path is used as it is.
  request.search_path = true;
  request.argv = {vidadoveExePath};
  request.argv.insert(request.argv.end(), argsWithoutProg.begin(),
                      argsWithoutProg.end());
  request.env = osEnviron();
  request.stdout_fd = OrNullDevice(logs.stdout_log);
  request.stderr_fd = OrNullDevice(logs.stderr_log);
  return Spawn(request);
}

}  // namespace

Daemon NewDaemon() { return Daemon(); }

void Daemon::Run() {
  ++runIdx;
  ParsedIndex envIdx = ParseDecimalInt64(EnvValue(kDaemonIndexVariable));
  Log->Println({"后台启动:", runIdx, envIdx.value});
  if (!IsDaemonStage(envIdx, runIdx)) {
    launchApplication(runIdx);
    return;
  }
  runVidadoveProcess();
}

std::vector<std::string> VidadoveArguments(
    const std::string& packagePath, const std::vector<std::string>& own_args,
    const std::string& plugin_folder, const std::string& opened_file,
    const std::string& sessionID) {
  std::vector<std::string> args = {packagePath};
  if (own_args.size() > 1)
    args.insert(args.end(), own_args.begin() + 1, own_args.end());
  args.push_back("-load-extension=" + plugin_folder);
  if (!opened_file.empty()) args.push_back("--opened-file=" + opened_file);
  args.push_back("--app-session-id=" + sessionID);
  return args;
}

std::string GetPackagePath() {
  StandardLogger().Println({"appNWPath: ", appNWPath});
  return appNWPath;
}

void Daemon::runVidadoveProcess() {
  Log->Println({"开始启动守护进程"});
  const pid_t self = ::getpid();
  const std::string dInfo = "守护进程(pid:" + std::to_string(self);
  const std::time_t start_time = std::time(nullptr);
  const std::string sessionID = RandStringBytesMaskImpr(10);
  Log->Println({"vidadovePath: ", vidadovePath});
  const std::string packagePath = GetPackagePath();
  // Can't happen today: appNWPath joins a non-empty element, so it is never
  // empty. Kept as the launch's guard should the path ever come from
  // elsewhere.
  if (packagePath.empty()) Log->Println({"启动失败: package路径为空."});
  const std::string version = getPackageJsonInfo(packagePath, "version").value;
  Log->Println({"启动应用..."});

  const std::string macOpenedFile = EnvValue(kOpenFileVariable);
  if (!macOpenedFile.empty()) Log->Println({"Open File:", macOpenedFile});
  std::vector<std::string> argsWithoutProg = VidadoveArguments(
      packagePath, osArgs(), pluginPath, macOpenedFile, sessionID);
  Log->Println({vidadoveExePath, argsWithoutProg});

  // From here on a terminal's hang-up, a Ctrl-C or a terminate request is
  // logged and the application still watched to its end.
  const Error held = HoldTerminationSignals();
  if (held) Log->Println({"signals not held:", held});
  // Held open until the daemon exits, at the end of this run.
  const OutputLogs logs = OpenOutputLogs();
  SpawnResult app = StartVidadove(argsWithoutProg, logs);
  if (app.error) {
    Log->Println({"命令执行异常1 ", app.error});
    return;
  }
  Log->Println({self, ":", "启动NW.js进程成功, pid: ", app.pid,
                " vidadoveVersion:", version});
  SetProcessName(kDaemonProcessName);

  Error wait_error =
      held ? WaitForExit(app.pid)
           : WaitForExitHoldingSignals(app.pid, [](int signal_number) {
               Log->Println(
                   {"received", SignalName(signal_number),
                    "while the application runs; still waiting for it"});
             });
  if (wait_error) Log->Println({"命令执行异常2 ", wait_error});
  // The application has run: its final line is written whatever happens
  // to the clean-up.
  CatchAll("the clean-up failed:", handleDisidualProcess);
  // Held during the clean-up, which runs to its end all the same.
  TakePendingSignals([](int signal_number) {
    Log->Println({"received", SignalName(signal_number),
                  "during the clean-up; finishing it"});
  });
  Log->Printf("%s 发现子进程(%d)退出, 共运行了%d秒: %v\n ",
              {dInfo, app.pid, std::time(nullptr) - start_time, wait_error});
}

}  // namespace nuvra
