#include "core/last_message_file.h"

#include <cerrno>
#include <string>

#include "core/companion_rebuild.h"
#include "core/disk_space.h"
#include "core/input.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/replaced_file.h"
#include "core/user_file_lock.h"

namespace tb {

void FillFreshLastMessage(Program& p, const StringField<30>& userName) {
  LastMessageRecord& message = p.lastMessageBuffer;
  message.userName = userName;
  message.lastMessage.fill(0);
  message.lastMessageFlag = 0;
}

void BuildLastMessageFile(Program& p, bool interactive) {
  // The space is tested before the old file is touched, so a refused rebuild leaves
  // TBUSERS.MSG open and as it was. Nothing is credited for the old file: it is kept.
  const std::int64_t spaceNeeded = static_cast<std::int64_t>(p.userFile.Count()) *
                                   static_cast<std::int64_t>(kLastMessageRecordSize);
  if (!RoomToBuild(p, spaceNeeded, "Inadequate disk space to create TBUSERS.MSG!\a", interactive)) return;

  const UserFileLock lock = UserFileLock::OnWholeFile(p, "Last msg file rebuild", interactive);
  if (!lock.Held()) {
    if (!interactive) EndProgram(1);
    return;
  }
  p.userFile.Forget();

  if (interactive) {
    // On the terminal before the pass starts, which waits for nothing.
    StatusMessage(p, "Building TBUSERS.MSG, please stand by...");
    p.console.Flush();
  } else {
    p.console.WriteLine("Building TBUSERS.MSG, please stand by...");
  }

  // The new file is written beside the old one (a linked one is followed) and takes its
  // place only when complete: a full disk or an end at any moment leaves the old file.
  p.lastMessageFile.Close();
  ReplacedFile replacement;
  if (int error = replacement.Begin(p.fs, p.names.lastMessageFile, true); error != 0) {
    FailOnFile(p.names.lastMessageFile, error);
  }
  // Every pointer and the flag zero; the reserved bytes as the buffer holds them.
  CompanionRebuild rebuild;
  rebuild.recordSize = kLastMessageRecordSize;
  rebuild.encode = [&p](const std::uint8_t* user, std::uint8_t* record) {
    FillFreshLastMessage(p, DecodeUserRecordName(user));
    EncodeLastMessageRecord(p.lastMessageBuffer, record);
  };
  // An unreadable user record gets no last-message record; the pass steps past it.
  rebuild.skipUnreadable = true;
  WriteCompanionRecords(p, rebuild, replacement);
  if (int error = replacement.Finish(); error != 0) FailOnFile(p.names.lastMessageFile, error);

  // The previous file is kept as TBUSERS.$SG the first time. Like DOS, the rename refuses
  // to replace a TBUSERS.$SG already there, which then keeps the older file. A rename that
  // fails otherwise ends the rebuild with the old file in place, since its pointers would
  // be lost; only a file linked from another file system is rebuilt without a copy.
  const int save = p.fs.RenameNoReplace(replacement.TargetPath(), p.names.savedMessages);
  if (save != 0 && save != EEXIST && save != ENOENT && save != EXDEV) FailOnFile(p.names.savedMessages, save);
  const bool saved = save == 0;
  if (int error = replacement.Commit(); error != 0) {
    // The old file goes back to its name, so a failed rebuild leaves it as it was.
    if (saved) (void)p.fs.RenameNoReplace(p.names.savedMessages, replacement.TargetPath());
    FailOnFile(p.names.lastMessageFile, error);
  }
  if (int error = p.lastMessageFile.Open(p.names.lastMessageFile, kLastMessageRecordSize); error != 0) {
    FailOnFile(p.names.lastMessageFile, error);
  }
}

}  // namespace tb
