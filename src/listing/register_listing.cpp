/*
 * Binds Alt-F1 to the sorted user listing, which runs only once confirmed and given an output.
 */
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "editor/editor.h"
#include "listing/listing.h"

namespace tb {

namespace {

void SortAndPrintUsersFile(Program& p) {
  if (!ConfirmCorrect(p, "Sort & Print Users File")) return;
  // Empty after a quit or a refusal already shown, so nothing is reported here.
  if (const std::optional<ListingOutput> output = ChooseListingOutput(p)) SortUsersFile(p, *output);
}

}  // namespace

void RegisterListingCommands(Editor& e) { e.commands.extended[kAltF1] = OnProgram(SortAndPrintUsersFile); }

}  // namespace tb
