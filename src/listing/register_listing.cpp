#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "listing/listing.h"

namespace tb {

namespace {

void SortAndPrintUsersFile(Program& p) {
  if (!ConfirmCorrect(p, "Sort & Print Users File")) return;
  if (const std::optional<ListingOutput> output = ChooseListingOutput(p)) SortUsersFile(p, *output);
}

}  // namespace

void RegisterListingCommands(Program& p) { p.commands.extended[kAltF1] = SortAndPrintUsersFile; }

}  // namespace tb
