// The clean-up after the application has exited: the product's processes
// that were left without a parent (adopted by process 1) are sent the
// terminate signal through the shell's kill.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "process_table.h"

namespace nuvra {

// The word a leftover's name contains (case-sensitive).
inline constexpr char serviceName[] = "nuvradevtools";

struct Risidual {
  std::string name;
  int32_t pid = 0;
  int32_t ppid = 0;  // always 1 in a returned list
};

// The processes of `table` whose name contains serviceName and whose parent
// is process 1, in table order.
std::vector<Risidual> SelectRisidual(const std::vector<ProcessInfo>& table);

// SelectRisidual of the running processes, in ascending pid order.
std::vector<Risidual> getRisidualProcessByName();

// Runs "kill PID" through the shell, logging its start and finish. Only the
// decimal text of the integer reaches the command line.
Error killProcessByPid(int32_t pid);

// Terminates every leftover except the calling process and logs each step.
void handleDisidualProcess();

}  // namespace nuvra
