#pragma once
// A pop-up that belongs to a scope: whatever way the scope is left, the screen under the
// pop-up and the cursor come back as they were.
#include <string_view>

namespace tb {

struct Program;

class ScopedPopup {
 public:
  // Opens the pop-up as OpenPopup does (a refused one beeps and leaves the screen alone); the
  // cursor goes back to where it is now when the pop-up closes.
  ScopedPopup(Program& p, int x1, int y1, int x2, int y2, int background, std::string_view title);
  // The same, with the cursor going back to (returnX, returnY) instead.
  ScopedPopup(Program& p, int x1, int y1, int x2, int y2, int background, std::string_view title,
              int returnX, int returnY);
  ScopedPopup(const ScopedPopup&) = delete;
  ScopedPopup& operator=(const ScopedPopup&) = delete;
  // Close(), when that has not been done.
  ~ScopedPopup();

  // Whether the pop-up opened (and has not been closed yet).
  bool Open() const { return open_; }
  // Puts the screen under the pop-up back and the cursor where it goes back to; a refused or
  // closed pop-up is left as it is.
  void Close();

 private:
  Program& p_;
  int returnX_;
  int returnY_;
  bool open_;
};

}  // namespace tb
