// The process's own argument list and start-up environment, saved once by
// main before anything can change them, and the in-place rewrite of the
// first argument that renames the process in the process list.
//
// Single-threaded start-up: SaveProcessArgs runs once in main, before any
// other thread; afterwards the saved lists are only read (from any thread),
// and SetProcessName runs on the daemon stage's one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra {

// Saves copies of argv and envp and remembers where argv[0] is stored.
void SaveProcessArgs(int argc, char** argv, char** envp);

// The argument list the process was started with, program name first.
const std::vector<std::string>& osArgs();

// The environment the process was started with, in its order.
const std::vector<std::string>& osEnviron();

// Overwrites the stored first argument with `name` (see OverwriteArgument).
// Does nothing when the process has no first argument.
void SetProcessName(std::string_view name);

// Copies min(length, name.size()) bytes of `name` over `argument`, a buffer
// holding `length` bytes followed by a NUL, and writes a NUL right after the
// copy when `name` is shorter. The storage is never extended.
void OverwriteArgument(char* argument, size_t length, std::string_view name);

}  // namespace nuvra
