// The Linux process reader, for a /proc-like folder. Only the tests read
// another folder than /proc: a tree of PID/stat, PID/cmdline and PID/exe.
#pragma once

#include <memory>
#include <string>

#include "process_table.h"

namespace nuvra {

std::unique_ptr<ProcessReader> ProcFolderReader(std::string folder);

}  // namespace nuvra
