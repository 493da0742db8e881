#include "listing/listing.h"

#include "core/dos_codes.h"
#include "core/program.h"

namespace tb {

void RegisterListingCommands(Program& p) {
  (void)p;  // the sorted listing binds Alt+F1 here once it is built
}

}  // namespace tb
