// Linux process table, read from a /proc-like folder. Only the tests read
// another folder than /proc: a tree of PID/stat, PID/cmdline and PID/exe.
#pragma once

#include <string>

#include "process_table.h"

namespace nuvra {

ProcessTable ReadProcFolder(std::string folder);

}  // namespace nuvra
