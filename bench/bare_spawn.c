/* Baselines for the daemon stage: posix_spawn of the application with its
 * output going to two files, then waitpid; with --scan, its floor: then
 * also one pass over /proc/PID/stat of every process, the least any
 * leftover clean-up must read.
 * Usage: bare_spawn [--scan] OUT ERR APP... */
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

/* The number of processes whose parent is 1, from one read of each stat. */
static int CountOrphans(void) {
  DIR* proc = opendir("/proc");
  if (proc == NULL) return -1;
  int orphans = 0;
  struct dirent* entry;
  char path[300], line[1024];
  while ((entry = readdir(proc)) != NULL) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    snprintf(path, sizeof path, "%s/stat", entry->d_name);
    int fd = openat(dirfd(proc), path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = read(fd, line, sizeof line - 1);
    close(fd);
    if (n <= 0) continue;
    line[n] = '\0';
    /* The parent pid: the second field after the name's last ")". */
    char* close_paren = strrchr(line, ')');
    int ppid = 0;
    if (close_paren != NULL && sscanf(close_paren, ") %*c %d", &ppid) == 1 &&
        ppid == 1) {
      ++orphans;
    }
  }
  closedir(proc);
  return orphans;
}

int main(int argc, char** argv) {
  int scan = argc > 1 && strcmp(argv[1], "--scan") == 0;
  argv += scan;
  argc -= scan;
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
  return scan && CountOrphans() < 0;
}
