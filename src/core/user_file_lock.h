#pragma once
// Advisory locks on TBUSERS.DAT, so that two tbusers processes never change one record, or
// rebuild or rewrite the whole file, at the same time. A function that does not get its lock
// within kUserFileLockWaitMs says that it is busy and changes nothing. Programs that take no
// locks (the BBS) are met by the editor's merge of each change instead.
#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

struct Program;

inline constexpr int kUserFileLockWaitMs = 2000;

class UserFileLock {
 public:
  // Locks record index of the user file for function (a name the sysop knows, such as
  // "Security change"). interactive: a busy lock is said on row 24, with time to read it;
  // otherwise as a line of plain output.
  static UserFileLock OnRecord(Program& p, std::int32_t index, std::string_view function,
                               bool interactive);
  // Locks the whole user file, however far it grows, for a function that reads or writes all of it.
  static UserFileLock OnWholeFile(Program& p, std::string_view function, bool interactive);

  UserFileLock(UserFileLock&& other) noexcept;
  UserFileLock& operator=(UserFileLock&&) = delete;
  ~UserFileLock();

  // False when another program held the records: the function must change nothing.
  bool Held() const { return held_; }
  // Lets go before the end of the scope.
  void Release();

 private:
  UserFileLock(Program& p, std::int32_t first, std::int32_t count, std::string_view function,
               bool interactive);

  Program* p_;
  std::int32_t first_;
  std::int32_t count_;
  bool held_ = false;
  bool locked_ = false;  // a lock of ours to let go (a file system without locks grants none)
};

// The text a busy function shows: the function named, and that nothing changed.
std::string BusyText(std::string_view function);

// Says why a function did not run: on row 24 with a bell and time to read it (interactive),
// otherwise as a line of plain output.
void SayNotDone(Program& p, std::string_view text, bool interactive);

}  // namespace tb
