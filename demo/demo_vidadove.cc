// A stand-in for the NW.js application, for the demo bundle: it prints what
// it was started with, writes one line to each output stream, leaves one
// helper process behind (named with the product word, as the real
// application's helpers are), stays a second, prints its parent's command as
// the process list shows it, and exits. Started as "...
// helper", it is that helper: it sleeps until the launcher's clean-up
// terminates it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void PrintVariable(const char* name) {
  const char* value = std::getenv(name);
  std::printf("  %s=%s\n", name, value == nullptr ? "(unset)" : value);
}

// Starts the helper in a grandchild, so that it is orphaned at once.
void LeaveHelperBehind(const char* self) {
  std::string helper = std::string(self);
  helper =
      helper.substr(0, helper.find_last_of('/') + 1) + "nuvradevtools Helper";
  pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) {
      execl(helper.c_str(), helper.c_str(), "helper",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    _exit(0);
  }
  waitpid(child, nullptr, 0);  // the helper is an orphan from here on
  std::printf("left a helper behind: %s\n", helper.c_str());
}

// The daemon stage as the process list shows it, renamed by now.
void PrintParentCommand() {
  const std::string ps = "ps -o args= -p " + std::to_string(getppid());
  std::FILE* output = popen(ps.c_str(), "r");
  if (output == nullptr) return;
  char line[256] = "";
  if (std::fgets(line, sizeof line, output) == nullptr) line[0] = '\0';
  pclose(output);
  std::printf("its parent's command: %s", line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "helper") == 0) {
    sleep(600);
    return 0;
  }
  std::printf("demo application (pid %d) started with %d arguments:\n",
              getpid(), argc);
  for (int i = 0; i < argc; ++i) std::printf("  [%d] %s\n", i, argv[i]);
  std::printf("hand-over variables:\n");
  PrintVariable("NUVRAVIDADOVE_DAEMON_IDX");
  PrintVariable("NUVRAVIDADOVE_OPEN_FILE");
  PrintVariable("SUB_PROCESS");
  LeaveHelperBehind(argv[0]);
  std::fflush(stdout);
  std::fprintf(stderr, "demo application: this line went to standard error\n");
  // Stay a moment, as a real session would: the first stage has ended by
  // then, so the daemon stage and the helper are both adopted by process 1.
  sleep(1);
  PrintParentCommand();
  return 0;
}
