// Linux part of the spawn: glibc (2.34 and later) closes every descriptor
// from 3 up in the new process, after the standard streams are installed.
#include <spawn.h>

#include "subprocess.h"

namespace nuvra {

int IsolateDescriptors(void* file_actions, short* /*spawn_flags*/) {
  return posix_spawn_file_actions_addclosefrom_np(
      static_cast<posix_spawn_file_actions_t*>(file_actions), 3);
}

}  // namespace nuvra
