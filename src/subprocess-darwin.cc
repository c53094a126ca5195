// macOS part of the spawn. NOTE: macOS has no addclosefrom_np; with
// POSIX_SPAWN_CLOEXEC_DEFAULT the kernel closes at exec every descriptor that
// no file action created. Spawn installs 0, 1 and 2 with addopen or adddup2
// from descriptors numbered 3 or above, so exactly those three survive. It
// never uses dup2(fd, fd): that marks fd for inheritance, but a same-number
// dup2 does not clear fd's close-on-exec flag, which then closes it.
#include <signal.h>

#include "subprocess.h"
#include "subprocess_platform.h"

namespace nuvra {

int IsolateDescriptors(posix_spawn_file_actions_t* /*file_actions*/,
                       short* spawn_flags) {
  *spawn_flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
}

// Signal wordings on macOS, keyed by the signal macros (numbers differ
// between systems). Our own table: macOS strsignal appends the number
// ("Terminated: 15").
std::string SignalWording(int signal_number) {
  switch (signal_number) {
    case SIGHUP:
      return "hangup";
    case SIGINT:
      return "interrupt";
    case SIGQUIT:
      return "quit";
    case SIGILL:
      return "illegal instruction";
    case SIGTRAP:
      return "trace/BPT trap";
    case SIGABRT:
      return "abort trap";
    case SIGEMT:
      return "EMT trap";
    case SIGFPE:
      return "floating point exception";
    case SIGKILL:
      return "killed";
    case SIGBUS:
      return "bus error";
    case SIGSEGV:
      return "segmentation fault";
    case SIGSYS:
      return "bad system call";
    case SIGPIPE:
      return "broken pipe";
    case SIGALRM:
      return "alarm clock";
    case SIGTERM:
      return "terminated";
    case SIGURG:
      return "urgent I/O condition";
    case SIGSTOP:
      return "suspended (signal)";
    case SIGTSTP:
      return "suspended";
    case SIGCONT:
      return "continued";
    case SIGCHLD:
      return "child exited";
    case SIGTTIN:
      return "stopped (tty input)";
    case SIGTTOU:
      return "stopped (tty output)";
    case SIGIO:
      return "I/O possible";
    case SIGXCPU:
      return "cputime limit exceeded";
    case SIGXFSZ:
      return "filesize limit exceeded";
    case SIGVTALRM:
      return "virtual timer expired";
    case SIGPROF:
      return "profiling timer expired";
    case SIGWINCH:
      return "window size changes";
    case SIGINFO:
      return "information request";
    case SIGUSR1:
      return "user defined signal 1";
    case SIGUSR2:
      return "user defined signal 2";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace nuvra
