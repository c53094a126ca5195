#include "cleanup.h"

#include <unistd.h>

#include "command.h"
#include "file_util.h"
#include "logger.h"

namespace nuvra {
namespace {

// The file an absolute path names; nothing for a relative path, which
// another process's current folder would decide.
std::optional<FileIdentity> FileAt(const std::string& path) {
  if (!path.starts_with('/')) return std::nullopt;
  return IdentityAt(path);
}

// Whether `pid` is a process of the launcher itself, whose own executable
// file is `own_executable`; `executable` is the file `pid` runs.
bool IsLauncherProcess(ProcessTable& table, pid_t pid,
                       const std::optional<FileIdentity>& executable,
                       const std::optional<FileIdentity>& own_executable) {
  if (pid == ::getpid()) return true;
  // A daemon stage of any copy of the bundle, renamed once its application
  // runs.
  if (IsDaemonStageTitle(table.FirstArgument(pid))) return true;
  // A first stage, or a daemon stage before its rename: compared by the file
  // itself, so a same-named program elsewhere does not count.
  if (executable) return executable == own_executable;
  return own_executable && FileAt(table.FirstArgument(pid)) == own_executable;
}

}  // namespace

bool IsDaemonStageTitle(std::string_view first_argument) {
  return first_argument.size() >= kShortNameLimit &&
         std::string_view(kDaemonProcessName).starts_with(first_argument);
}

std::vector<Risidual> SelectRisidual(ProcessTable& table) {
  std::vector<Risidual> risidual;
  const uid_t own_user = ::getuid();
  const std::optional<FileIdentity> own_executable =
      table.Executable(::getpid());
  for (const ProcessEntry& entry : table.entries()) {
    if (entry.ppid != 1 || entry.zombie || entry.exiting) continue;
    std::string name = table.Name(entry);
    if (name.find(serviceName) == std::string::npos) continue;
    // Another user's processes (fast user switching gives every user's
    // applications process 1 as their parent) are none of this launch's
    // business, whoever runs it.
    if (table.RealUserId(entry.pid) != own_user) continue;
    std::optional<FileIdentity> executable = table.Executable(entry.pid);
    // An exiting process loses its executable before it becomes a zombie.
    if (!executable && table.Ending(entry.pid)) continue;
    bool launcher =
        IsLauncherProcess(table, entry.pid, executable, own_executable);
    risidual.push_back(
        {std::move(name), entry.pid, entry.ppid, launcher, entry});
  }
  return risidual;
}

std::vector<Risidual> getRisidualProcessByName() {
  ProcessTable table = ProcessTable::Read();
  return SelectRisidual(table);
}

Error killProcessByPid(int32_t pid) {
  std::string pidStr = std::to_string(pid);
  Log->Println({"Start Kill Process:", pidStr});
  Error err = RunCommand("kill " + pidStr).error;
  Log->Println({"Finish Kill Process:", pidStr});
  return err;
}

void handleDisidualProcess() {
  ProcessTable table = ProcessTable::Read();
  TerminateRisidual(table);
}

void TerminateRisidual(ProcessTable& table) {
  std::vector<Risidual> risidual = SelectRisidual(table);
  if (risidual.empty()) {
    Log->Printf("残留进程数量: %d", {0});
    return;
  }
  Log->Printf("残留进程数量：: %d", {risidual.size()});
  for (const Risidual& process : risidual) {
    if (process.launcher) {
      Log->Printf("跳过守护进程 pid: %d", {process.pid});
      continue;
    }
    std::string pid = std::to_string(process.pid);
    // The kill itself goes by number: a leftover that has ended since the
    // listing may have left its pid to a process of somebody's live session.
    // One that is simply gone is left to the kill, which reports it.
    if (table.WhoHasPid(process.listed) == ProcessTable::PidHolder::kAnother) {
      Log->Printf(
          "Kill Process %s skipped with pid %s: the process is no longer the "
          "one listed",
          {process.name, pid});
      continue;
    }
    if (Error err = killProcessByPid(process.pid); err) {
      Log->Printf("Kill Process %s failed with pid %s, error: %s",
                  {process.name, pid, err});
    } else {
      Log->Printf("Kill Process %s success with pid %s", {process.name, pid});
    }
  }
}

}  // namespace nuvra
