// Times the launcher's own leftover scan: one process-table read and the
// selection of leftovers, as the clean-up does it, repeated N times.
// Usage: scan_table [N]   (prints the leftovers found on the last pass)
#include <cstdio>
#include <cstdlib>

#include "cleanup.h"

int main(int argc, char** argv) {
  int passes = argc > 1 ? std::atoi(argv[1]) : 1;
  std::vector<nuvra::Risidual> found;
  for (int i = 0; i < passes; ++i) found = nuvra::getRisidualProcessByName();
  for (const nuvra::Risidual& r : found)
    std::printf("%d %s\n", r.pid, r.name.c_str());
  return 0;
}
