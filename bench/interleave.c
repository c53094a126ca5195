/* Times commands side by side: each round runs every command once, in an
 * order rotated by one each round, so that a slow spell of the machine
 * meets every command alike. Prints each command's median wall time and
 * the median of its per-round ratio to the last command (the reference).
 * Usage: interleave ROUNDS WARMUP CMD1... -- CMD2... [-- ...]
 * Each command runs with the caller's environment and standard streams on
 * the null device. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 8 };

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

/* One run of `argv`: its wall time, or a negative value when it failed. */
static double TimeOnce(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                     fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  double start = Seconds();
  pid_t pid;
  int err = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status;
  if (waitpid(pid, &status, 0) != pid) return -1;
  double took = Seconds() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

static int Ascending(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double Median(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, Ascending);
  return count % 2 ? values[count / 2]
                   : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: interleave ROUNDS WARMUP CMD... [-- CMD...]\n");
    return 2;
  }
  const int rounds = atoi(argv[1]), warmup = atoi(argv[2]);
  char** commands[kMaxCommands];
  int count = 0;
  commands[count++] = argv + 3;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    argv[i] = NULL;
    if (count == kMaxCommands || i + 1 == argc) return 2;
    commands[count++] = argv + i + 1;
  }
  double* times = calloc((size_t)(rounds * count), sizeof *times);
  double* ratios = calloc((size_t)rounds, sizeof *ratios);
  if (rounds <= 0 || times == NULL || ratios == NULL) return 2;
  for (int round = -warmup; round < rounds; ++round) {
    double took[kMaxCommands];
    for (int k = 0; k < count; ++k) {
      int c = (k + (round < 0 ? 0 : round)) % count;
      took[c] = TimeOnce(commands[c]);
      if (took[c] < 0) {
        fprintf(stderr, "interleave: %s failed\n", commands[c][0]);
        return 1;
      }
    }
    if (round < 0) continue;
    for (int c = 0; c < count; ++c) times[c * rounds + round] = took[c];
  }
  const double* reference = times + (count - 1) * rounds;
  for (int c = 0; c < count; ++c) {
    for (int r = 0; r < rounds; ++r)
      ratios[r] = times[c * rounds + r] / reference[r];
    double ratio = Median(ratios, rounds);
    printf("%s: median %.3f ms, per-round ratio to the last: median %.3f\n",
           commands[c][0], Median(times + c * rounds, rounds) * 1e3, ratio);
  }
  free(times);
  free(ratios);
  return 0;
}
