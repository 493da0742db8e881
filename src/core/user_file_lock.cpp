/*
 * Takes an advisory lock on one record or the whole user file and ties its release to an object's
 * lifetime. Both factories use the private constructor, which makes one attempt, sets the two
 * flags and, when the lock is busy, tells the user before returning. Callers must ask Held()
 * before changing anything.
 */
#include "core/user_file_lock.h"

#include <cerrno>

#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"

namespace tb {
namespace {

constexpr int kBusyPauseMs = 3000;

}  // namespace

std::string BusyText(std::string_view function) {
  return std::string(function) + " busy: TBUSERS.DAT is locked by another program!";
}

UserFileLock UserFileLock::OnRecord(Program& p, std::int32_t index, std::string_view function,
                                    bool interactive) {
  return UserFileLock(p, index, 1, function, interactive);
}

UserFileLock UserFileLock::OnWholeFile(Program& p, std::string_view function, bool interactive) {
  // First 0 with count 0 asks for the whole file; Release hands the same pair back.
  return UserFileLock(p, 0, 0, function, interactive);
}

UserFileLock::UserFileLock(Program& p, std::int32_t first, std::int32_t count,
                           std::string_view function, bool interactive)
    : p_(&p), first_(first), count_(count) {
  const int error = p.userFile.Lock(first, count, kUserFileLockWaitMs);
  if (error == 0) {
    held_ = true;
    locked_ = true;
    return;
  }
  if (error != EWOULDBLOCK) {
    // A file system that keeps no locks (some network mounts) protects nothing, but must not
    // stop the sysop's work either: the function goes on as it did before there were locks.
    held_ = true;
    return;
  }
  SayNotDone(p, BusyText(function), interactive);
}

void SayNotDone(Program& p, std::string_view text, bool interactive) {
  if (interactive) {
    StatusMessage(p, std::string(text) + kBell);
    p.console.Delay(kBusyPauseMs);
  } else {
    p.console.WriteLine(text);
  }
}

// The source loses locked_, so a moved lock is let go once, by its new owner.
UserFileLock::UserFileLock(UserFileLock&& other) noexcept
    : p_(other.p_), first_(other.first_), count_(other.count_), held_(other.held_),
      locked_(other.locked_) {
  other.locked_ = false;
}

UserFileLock::~UserFileLock() { Release(); }

// Clearing locked_ makes a second call, such as the destructor's, do nothing; held_ stays as it
// was.
void UserFileLock::Release() {
  if (locked_) p_->userFile.Unlock(first_, count_);
  locked_ = false;
}

}  // namespace tb
