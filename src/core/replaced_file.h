#pragma once
// The replaced file lives in the host layer, where tb2pcb, which links nothing of tbusers,
// finds it too.
#include "host/replaced_file.h"

namespace tb {
using host::ReplacedFile;
}  // namespace tb
