#include "cleanup.h"

#include <unistd.h>

#include "command.h"
#include "logger.h"

namespace nuvra {

std::vector<Risidual> SelectRisidual(const std::vector<ProcessInfo>& table) {
  std::vector<Risidual> risidual;
  for (const ProcessInfo& process : table) {
    if (process.ppid == 1 &&
        process.name.find(serviceName) != std::string::npos) {
      risidual.push_back({process.name, process.pid, process.ppid});
    }
  }
  return risidual;
}

std::vector<Risidual> getRisidualProcessByName() {
  return SelectRisidual(ListProcesses());
}

Error killProcessByPid(int32_t pid) {
  std::string pidStr = std::to_string(pid);
  Log->Println({"Start Kill Process:", pidStr});
  Error err = RunCommand("kill " + pidStr).second;
  Log->Println({"Finish Kill Process:", pidStr});
  return err;
}

void handleDisidualProcess() {
  std::vector<Risidual> risidual = getRisidualProcessByName();
  if (risidual.empty()) {
    Log->Printf("残留进程数量: %d", {0});
    return;
  }
  Log->Printf("残留进程数量：: %d", {risidual.size()});
  const pid_t self = ::getpid();
  for (const Risidual& process : risidual) {
    if (process.pid == self) {
      Log->Printf("跳过守护进程 pid: %d", {process.pid});
      continue;
    }
    std::string pid = std::to_string(process.pid);
    if (Error err = killProcessByPid(process.pid); err) {
      Log->Printf("Kill Process %s failed with pid %s, error: %s",
                  {process.name, pid, err});
    } else {
      Log->Printf("Kill Process %s success with pid %s", {process.name, pid});
    }
  }
}

}  // namespace nuvra
