// macOS part of the spawn. NOTE: macOS has no addclosefrom_np; with
// POSIX_SPAWN_CLOEXEC_DEFAULT the kernel closes at exec every descriptor that
// no file action created. Spawn installs 0, 1 and 2 with addopen or adddup2
// from descriptors numbered 3 or above (never dup2(fd, fd), which would not
// mark the descriptor inherited), so exactly those three survive.
#include <spawn.h>

#include "subprocess.h"

namespace nuvra {

int IsolateDescriptors(void* /*file_actions*/, short* spawn_flags) {
  *spawn_flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
}

}  // namespace nuvra
