/*
 * Ties a pop-up to an object's life: the constructor opens it, and Close or the destructor closes
 * it at most once.
 */
#include "core/scoped_popup.h"

#include "core/input.h"
#include "core/program.h"

namespace tb {

// The cursor is read before the other constructor opens the pop-up.
ScopedPopup::ScopedPopup(Program& p, int x1, int y1, int x2, int y2, int background, std::string_view title)
    : ScopedPopup(p, x1, y1, x2, y2, background, title, p.console.WhereX(), p.console.WhereY()) {}

ScopedPopup::ScopedPopup(Program& p, int x1, int y1, int x2, int y2, int background, std::string_view title,
                         int returnX, int returnY)
    : p_(p), returnX_(returnX), returnY_(returnY), open_(OpenPopup(p, x1, y1, x2, y2, background, title)) {}

ScopedPopup::~ScopedPopup() { Close(); }

void ScopedPopup::Close() {
  // Also keeps a refused pop-up from reaching ClosePopup.
  if (!open_) return;
  open_ = false;
  ClosePopup(p_, returnX_, returnY_);
}

}  // namespace tb
