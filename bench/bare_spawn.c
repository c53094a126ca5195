/* The baseline for the daemon stage: posix_spawn of the application with its
 * output going to two files, then waitpid. Usage: bare_spawn OUT ERR APP... */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  int out = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  int err = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid;
  if (posix_spawn(&pid, argv[3], &actions, 0, argv + 3, environ) != 0) return 1;
  int status;
  waitpid(pid, &status, 0);
  return 0;
}
