#pragma once
// Starting another program (the sysop's shell, a print command) from a process that ignores
// Ctrl-C and a closed pipe: the child must get the signals' default actions and an empty mask.
#include <spawn.h>

namespace tb::host {

// Spawn attributes that give the child SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP and
// SIGWINCH at their defaults and no blocked signals. Release with posix_spawnattr_destroy.
void InitChildSignalAttributes(posix_spawnattr_t& attributes);

}  // namespace tb::host
