// Running a shell command line and collecting its output.
#pragma once

#include <string>

#include "error.h"

namespace nuvra {

struct CommandResult {
  std::string output;
  Error error;
};

// Runs /bin/sh -c `line` with the null device as input and waits for it. On
// success returns its standard output with surrounding white space removed;
// its standard error is collected apart and dropped. A failed start, a
// non-zero exit or a signal gives the empty text and the error
// ("exit status N", "signal: WORDING").
CommandResult RunCommand(const std::string& line);

}  // namespace nuvra
