#include "core/pointer_file.h"

#include <string>

#include "core/companion_rebuild.h"
#include "core/coordination_lock.h"
#include "core/disk_space.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/scoped_popup.h"
#include "host/replaced_file.h"
#include "core/user_file_lock.h"

namespace tb {

std::int32_t BuildPointerFile(Program& p, bool interactive) {
  // No other tbusers works on the files until the new index is in place; the index is built
  // from the live user file.
  const CoordinationLock coordination = CoordinationLock::Exclusive(p, "Pointer file rebuild", interactive);
  if (!coordination.Held()) {
    if (!interactive) EndProgram(1);
    return -1;
  }
  // The new index is written whole beside the old one, which goes only once it is complete.
  const std::int64_t spaceNeeded =
      static_cast<std::int64_t>(p.userFile.Count()) * static_cast<std::int64_t>(kPointerRecordSize);
  if (!RoomToBuild(p, p.names.pointerFile, spaceNeeded, "There is not enough disk space to build pointer file!\a", interactive)) {
    return -1;
  }

  // No other tbusers changes a user while the index is built from the file as it is now.
  const UserFileLock lock = UserFileLock::OnWholeFile(p, "Pointer file rebuild", interactive);
  if (!lock.Held()) {
    if (!interactive) EndProgram(1);
    return -1;
  }
  p.userFile.Forget();

  const char announcement[] = "Building pointer file!  Please stand by...";
  if (interactive) {
    // On the terminal before the pass starts, which waits for nothing.
    StatusMessage(p, announcement);
    p.console.Flush();
  } else {
    p.console.Write(announcement);
  }

  // The new index is written beside the old one and replaces it only when complete, so a
  // full disk or an end at any moment leaves the old index (a linked one is followed).
  p.pointerFile.Close();
  host::ReplacedFile replacement;
  if (int error = replacement.Begin(p.fs, p.names.pointerFile, true); error != 0) {
    FailOnFile(p.names.pointerFile, error);
  }
  // Every user record gets its entry, deleted ones included, so record n stays user n.
  CompanionRebuild rebuild;
  rebuild.recordSize = kPointerRecordSize;
  rebuild.encode = [](const std::uint8_t* user, std::uint8_t* record) {
    PointerRecord pointer;
    pointer.userName = DecodeUserRecordName(user);
    EncodePointerRecord(pointer, record);
  };
  rebuild.progressDots = !interactive;
  WriteCompanionRecords(p, rebuild, replacement);
  if (int error = replacement.Commit(); error != 0) FailOnFile(p.names.pointerFile, error);
  p.pointerBuffer.userName = p.recordBuffer.userName;
  if (int error = p.pointerFile.Open(p.names.pointerFile, kPointerRecordSize); error != 0) {
    FailOnFile(p.names.pointerFile, error);
  }
  return p.pointerFile.Count();
}

namespace {

int PutPointerName(Program& p, std::int32_t index, const StringField<30>& name) {
  p.pointerBuffer.userName = name;
  PointerRecordBytes bytes;
  EncodePointerRecord(p.pointerBuffer, bytes.data());
  p.pointerFile.Seek(index);
  return p.pointerFile.TryWrite(bytes.data()) ? 0 : p.pointerFile.LastError();
}

}  // namespace

void WritePointerName(Program& p, std::int32_t index) {
  if (const int error = PutPointerName(p, index, p.recordBuffer.userName); error != 0) {
    FailOnFile(p.pointerFile.Path(), error);
  }
}

int WritePointerNameOf(Program& p, std::int32_t index, const std::uint8_t* user) {
  return PutPointerName(p, index, DecodeUserRecordName(user));
}

std::int32_t PointerRecordHolding(Program& p, std::string_view name, std::int32_t index) {
  // Another tbusers may have changed a name a moment ago: the file as it is now.
  p.pointerFile.Forget();
  PointerRecordBytes bytes;
  p.pointerFile.Seek(0);
  for (std::int32_t at = 0; !p.pointerFile.AtEnd(); ++at) {
    p.pointerFile.Read(bytes.data());
    if (at != index && DecodePointerRecord(bytes.data()).userName.Text() == name) return at;
  }
  return -1;
}

bool NameInUse(Program& p, std::string_view name) {
  SetCursorVisible(p, false);
  ScopedPopup popup(p, 32, 18, 55, 22, kRed, "Name Check");
  if (popup.Open()) {
    p.console.GoTo(3, 2);
    p.console.Write("Comparing names!");
  }
  p.console.Delay(1000);
  const bool found = PointerFileHolds(p, name);
  popup.Close();
  SetCursorVisible(p, true);
  if (found) SayNameInUse(p, name);
  return found;
}

bool PointerFileHolds(Program& p, std::string_view name) { return PointerRecordHolding(p, name, -1) >= 0; }

void SayNameInUse(Program& p, std::string_view name) {
  StatusMessage(p, std::string(name) + ", is already used!\a");
  p.console.Delay(3000);
}

}  // namespace tb
