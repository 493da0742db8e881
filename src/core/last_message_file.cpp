#include "core/last_message_file.h"

#include <string>

#include "core/disk_space.h"
#include "core/input.h"
#include "core/program.h"
#include "core/program_end.h"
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

  // The previous file is kept as TBUSERS.$SG the first time. Like DOS, the rename refuses
  // to replace a TBUSERS.$SG already there, which then keeps the older file; the current
  // TBUSERS.MSG is simply rewritten below.
  p.lastMessageFile.Close();
  (void)p.fs.RenameNoReplace(p.names.lastMessageFile, p.names.savedMessages);

  if (interactive) {
    // On the terminal before the pass starts, which waits for nothing.
    StatusMessage(p, "Building TBUSERS.MSG, please stand by...");
    p.console.Flush();
  } else {
    p.console.WriteLine("Building TBUSERS.MSG, please stand by...");
  }

  if (int error = p.lastMessageFile.Create(p.names.lastMessageFile, kLastMessageRecordSize);
      error != 0) {
    FailOnFile(p.names.lastMessageFile, error);
  }
  LastMessageRecordBytes bytes;
  p.userFile.Seek(0);
  while (!p.userFile.AtEnd()) {
    if (!p.TryReadNextUser()) {
      // An unreadable user record gets no last-message record; step past it.
      p.userFile.Seek(p.userFile.Position() + 1);
      continue;
    }
    FillFreshLastMessage(p, p.recordBuffer.userName);
    EncodeLastMessageRecord(p.lastMessageBuffer, bytes.data());
    p.lastMessageFile.Write(bytes.data());
  }
}

}  // namespace tb
