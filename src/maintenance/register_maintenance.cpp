#include "maintenance/maintenance.h"

#include "core/dos_codes.h"
#include "core/program.h"

namespace tb {

void RegisterMaintenanceCommands(Program& p) {
  (void)p;  // each function binds its key here as it is built
}

}  // namespace tb
