/*
 * Adapts Program functions and guards commands, both as Command values.
 */
#include "editor/editor.h"

#include <utility>

#include "core/read_only.h"

namespace tb {

Command OnProgram(void (*command)(Program&)) {
  return [command](Editor& e) { command(e.program); };
}

Command UnlessReadOnly(Command command) {
  return [command = std::move(command)](Editor& e) {
    // Checked at each run, not when the command is bound.
    if (ChangesAllowed(e.program)) command(e);
  };
}

}  // namespace tb
