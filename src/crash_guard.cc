#include "crash_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "subprocess.h"

namespace nuvra {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};

// What the handler writes for one signal, built before it can come.
struct SignalEntries {
  int signal_number;
  std::string crash;      // the whole entry
  std::string sent_head;  // the entry up to the sender's pid
};

// Everything the handler reads. Built once and never freed; the handler
// only reads it, and allocates nothing.
struct Guard {
  std::string log_path;
  std::vector<SignalEntries> entries;
  std::string sent_tail;  // after the sender's pid, newline included
  // Room to put a sent entry together: the longest head, a pid, the tail.
  std::unique_ptr<char[]> line;
  // The stack the handler runs on (the kernel keeps only its address).
  std::unique_ptr<char[]> stack;
};
const Guard* guard = nullptr;

// Appends `size` bytes at `text` to the log file, opened by its path now.
// Async-signal-safe; a failure changes nothing, as the process ends anyway.
void AppendToLog(const char* text, size_t size) {
  const int fd =
      ::open(guard->log_path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  static_cast<void>(::write(fd, text, size));
  ::close(fd);
}

// Whether another process sent the signal (kill(2), sigqueue(3)) rather
// than this one faulting or aborting (abort(3) and raise(3) send it to
// themselves).
// NOTE: Linux marks a sent signal with a code of 0 or below (SI_USER,
// SI_QUEUE, SI_TKILL for tgkill(2)); macOS with SI_USER or SI_QUEUE, which
// are positive there.
bool SentByAnother(const siginfo_t* info) {
  bool sent = info->si_code == SI_USER || info->si_code == SI_QUEUE;
#ifdef SI_TKILL
  sent = sent || info->si_code == SI_TKILL;
#endif
  return sent && info->si_pid != ::getpid();
}

// Writes `value`'s decimal digits at `out`, which has room for 20; returns
// how many.
size_t PutDecimal(char* out, unsigned long value) {
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

void EndAfterTheHandOver(int signal_number, siginfo_t* info, void*) {
  for (const SignalEntries& entries : guard->entries) {
    if (entries.signal_number != signal_number) continue;
    if (!SentByAnother(info)) {
      AppendToLog(entries.crash.data(), entries.crash.size());
      break;
    }
    char* line = guard->line.get();
    size_t length = entries.sent_head.size();
    std::copy(entries.sent_head.begin(), entries.sent_head.end(), line);
    length +=
        PutDecimal(line + length, static_cast<unsigned long>(info->si_pid));
    std::copy(guard->sent_tail.begin(), guard->sent_tail.end(), line + length);
    length += guard->sent_tail.size();
    AppendToLog(line, length);
    break;
  }
  ::_exit(0);
}

}  // namespace

void SetCrashGuard(Logger& log) {
  auto built = std::make_unique<Guard>();
  built->log_path = log.path();
  built->sent_tail =
      " while terminating, after the hand-over; ending with status 0\n";
  size_t longest_head = 0;
  for (int signal_number : kCrashSignals) {
    const std::string wording = SignalWording(signal_number);
    std::string sent_head =
        log.Prepare(LineText({"received signal:", wording, "from pid"}) + " ");
    // Prepare ended it with the newline the tail brings.
    sent_head.pop_back();
    longest_head = std::max(longest_head, sent_head.size());
    built->entries.push_back(
        {signal_number,
         log.Prepare(LineText({"the toolkit crashed while terminating, after "
                               "the hand-over; ending with status 0: signal:",
                               wording})),
         std::move(sent_head)});
  }
  built->line =
      std::make_unique<char[]>(longest_head + 20 + built->sent_tail.size());
  // The stack the handler runs on: the thread's own may be what overran.
  const size_t stack_size = std::max<size_t>(SIGSTKSZ, 64 << 10);
  built->stack = std::make_unique<char[]>(stack_size);
  stack_t stack{};
  stack.ss_sp = built->stack.get();
  stack.ss_size = stack_size;
  // Without it (it can't fail with these arguments) the handler would run
  // on the thread's stack, as it did before: still right for every crash
  // but an overrun.
  static_cast<void>(::sigaltstack(&stack, nullptr));
  guard = built.release();
  struct sigaction action {};
  action.sa_sigaction = EndAfterTheHandOver;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // No second signal interrupts the entry's write.
  sigfillset(&action.sa_mask);
  for (int signal_number : kCrashSignals) {
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace nuvra
