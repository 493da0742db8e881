/*
 * Lets only menu codes through to the name lookup.
 */
#include "report/user_fields.h"

#include "editor/record_screen.h"

namespace tb {

const char* ProtocolNameOf(std::int16_t code) {
  // Code 6 gives nullptr without calling ProtocolName.
  return IsMenuProtocol(code) ? ProtocolName(code) : nullptr;
}

}  // namespace tb
