/*
 * Keeps one process-wide record of the start-up arguments and environment. The lists are copies,
 * so renaming the process, which writes into the original argv[0] storage, leaves osArgs
 * unchanged.
 */
#include "process_args.h"

#include <algorithm>
#include <cstring>

namespace nuvra {
namespace {

struct SavedArgs {
  std::vector<std::string> args;
  std::vector<std::string> environ;
  char* first_argument = nullptr;  // argv[0] where the kernel stored it
};

SavedArgs& Saved() {
  static SavedArgs saved;
  return saved;
}

}  // namespace

void SaveProcessArgs(int argc, char** argv, char** envp) {
  SavedArgs& saved = Saved();
  saved.args.assign(argv, argv + std::max(argc, 0));
  saved.environ.clear();
  for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    saved.environ.emplace_back(*entry);
  }
  saved.first_argument = argc > 0 ? argv[0] : nullptr;
}

const std::vector<std::string>& osArgs() { return Saved().args; }

const std::vector<std::string>& osEnviron() { return Saved().environ; }

void SetProcessName(std::string_view name) {
  char* first = Saved().first_argument;
  if (first == nullptr) return;
  // The room is measured at each call, so after a shorter name a later one is cut to that shorter
  // length.
  OverwriteArgument(first, std::strlen(first), name);
}

void OverwriteArgument(char* argument, size_t length, std::string_view name) {
  size_t copied = std::min(length, name.size());
  std::memcpy(argument, name.data(), copied);
  // With length 8, "abc" puts the NUL at index 3; a name that fills the room relies on the NUL
  // already there.
  if (copied < length) argument[copied] = '\0';
}

}  // namespace nuvra
