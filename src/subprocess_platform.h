// The platform part of the spawn (subprocess-linux.cc, subprocess-darwin.cc),
// private to subprocess.cc.
#pragma once

#include <spawn.h>

#include <string>

namespace nuvra {

// Makes every descriptor other than the three the file actions install
// vanish in the new process, by adding to `file_actions` or `spawn_flags`.
// Returns an errno value.
int IsolateDescriptors(posix_spawn_file_actions_t* file_actions,
                       short* spawn_flags);

}  // namespace nuvra
