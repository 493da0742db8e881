#include "core/last_message_file.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/companion_rebuild.h"
#include "core/coordination_lock.h"
#include "core/kept_last_messages.h"
#include "core/disk_space.h"
#include "core/input.h"
#include "core/program.h"
#include "core/program_end.h"
#include "host/replaced_file.h"
#include "core/user_file_lock.h"

namespace tb {
namespace {

constexpr std::size_t kCopyBlockBytes = 256 * 1024;

// Copies the file at from into a new file named to, which must not be there yet; 0, or the
// errno (the copy is then gone).
int CopyToNewFile(host::FileSystem& fs, const std::string& from, const std::string& to) {
  int error = 0;
  const std::unique_ptr<host::File> source = fs.Open(from, host::OpenMode::ReadOnly, error);
  if (!source) return error;
  host::ReplacedFile copy;
  if ((error = copy.Begin(fs, to)) != 0) return error;
  std::vector<std::uint8_t> block(kCopyBlockBytes);
  for (std::uint64_t at = 0;;) {
    const std::int64_t got = source->ReadAt(at, block.data(), block.size());
    if (got < 0) return static_cast<int>(-got);
    if (got == 0) break;
    if ((error = copy.File().WriteAt(at, block.data(), static_cast<std::size_t>(got))) != 0) return error;
    at += static_cast<std::uint64_t>(got);
  }
  return copy.CommitAsNew();
}

// Keeps the old file at path as TBUSERS.$SG the first time: a second name of it (a copy where
// the file system gives none), so TBUSERS.MSG names the old file until the new one is renamed
// over it. False when there is no old file, or a TBUSERS.$SG already (it keeps the older
// file: like DOS, the rebuild never replaces it). Fatal, with the old file in place, when it
// cannot be kept, since its pointers would be lost.
bool KeepOldMessages(Program& p, const std::string& path) {
  int error = p.fs.LinkNoReplace(path, p.names.savedMessages);
  if (error != 0 && error != EEXIST && error != ENOENT) {
    error = CopyToNewFile(p.fs, path, p.names.savedMessages);
  }
  if (error == EEXIST || error == ENOENT) return false;
  if (error != 0) FailOnFile(p.names.savedMessages, error);
  return true;
}

}  // namespace

void FillFreshLastMessage(Program& p, const StringField<30>& userName) {
  LastMessageRecord& message = p.lastMessageBuffer;
  message.userName = userName;
  message.lastMessage.fill(0);
  message.lastMessageFlag = 0;
}

std::int32_t BuildLastMessageFile(Program& p, bool interactive, LastMessageRecords records) {
  // No other tbusers works on the files until the new file is in place; it is built from the
  // live user file.
  const CoordinationLock coordination = CoordinationLock::Exclusive(p, "Last msg file rebuild", interactive);
  if (!coordination.Held()) {
    if (!interactive) EndProgram(1);
    return -1;
  }
  // The space is tested before the old file is touched, so a refused rebuild leaves
  // TBUSERS.MSG open and as it was. Nothing is credited for the old file: it is kept.
  const std::int64_t spaceNeeded = static_cast<std::int64_t>(p.userFile.Count()) *
                                   static_cast<std::int64_t>(kLastMessageRecordSize);
  if (!RoomToBuild(p, p.names.lastMessageFile, spaceNeeded, "Inadequate disk space to create TBUSERS.MSG!\a", interactive)) return -1;

  const UserFileLock lock = UserFileLock::OnWholeFile(p, "Last msg file rebuild", interactive);
  if (!lock.Held()) {
    if (!interactive) EndProgram(1);
    return -1;
  }
  p.userFile.Forget();
  // What a copy to TBUSERS.$SG killed before its end left (a run that links makes none).
  p.fs.RemoveLeftReplacements(p.names.savedMessages);

  if (interactive) {
    // On the terminal before the pass starts, which waits for nothing.
    StatusMessage(p, "Building TBUSERS.MSG, please stand by...");
    p.console.Flush();
  } else {
    p.console.WriteLine("Building TBUSERS.MSG, please stand by...");
  }

  // The old records by name, read through an open of their own that outlasts the replacement.
  KeptLastMessages kept;
  std::unique_ptr<host::File> old;
  if (records == LastMessageRecords::KeptByName) {
    // None there: nothing to keep. One there that cannot be read stops the repair before
    // anything changed, as any data file that cannot be read does: its pointers are not given up.
    int error = 0;
    old = p.fs.Open(p.names.lastMessageFile, host::OpenMode::ReadOnly, error);
    if (!old && error != ENOENT) FailOnFile(p.names.lastMessageFile, error);
    if (old && (error = kept.Load(*old)) != 0) FailOnFile(p.names.lastMessageFile, error);
  }

  // The new file is written beside the old one (a linked one is followed) and takes its
  // place only when complete: a full disk or an end at any moment leaves the old file.
  p.lastMessageFile.Close();
  host::ReplacedFile replacement;
  if (int error = replacement.Begin(p.fs, p.names.lastMessageFile, true); error != 0) {
    FailOnFile(p.names.lastMessageFile, error);
  }
  // Every pointer and the flag zero; the reserved bytes as the buffer holds them.
  CompanionRebuild rebuild;
  rebuild.recordSize = kLastMessageRecordSize;
  std::int32_t n = 0;  // the number of the record being made
  rebuild.encode = [&](const std::uint8_t* user, std::uint8_t* record) {
    const StringField<30> name = DecodeUserRecordName(user);
    int error = 0;
    const bool keptOne = old && kept.Take(n, name.View(), record, error);
    if (error != 0) FailOnFile(p.names.lastMessageFile, error);
    if (!keptOne) {
      FillFreshLastMessage(p, name);
      EncodeLastMessageRecord(p.lastMessageBuffer, record);
    }
    ++n;
  };
  // An unreadable user record gets no last-message record; the pass steps past it.
  rebuild.skipUnreadable = true;
  WriteCompanionRecords(p, rebuild, replacement);
  if (int error = replacement.Finish(); error != 0) FailOnFile(p.names.lastMessageFile, error);

  const bool saved = KeepOldMessages(p, replacement.TargetPath());
  if (int error = replacement.Commit(); error != 0) {
    // The old file never left its name; a TBUSERS.$SG made for it now goes again.
    if (saved) (void)p.fs.Remove(p.names.savedMessages);
    FailOnFile(p.names.lastMessageFile, error);
  }
  if (int error = p.lastMessageFile.Open(p.names.lastMessageFile, kLastMessageRecordSize); error != 0) {
    FailOnFile(p.names.lastMessageFile, error);
  }
  return p.lastMessageFile.Count();
}

}  // namespace tb
