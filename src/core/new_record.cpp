#include "core/new_record.h"

#include "core/conversions.h"
#include "core/program.h"

namespace tb {

void ApplyNewRecordDefaults(Program& p) {
  UserRecord& r = p.recordBuffer;
  const std::string today = TodayText(p.clock);
  r.lastTimeOn.Assign(today + " 00:00");
  r.uploads = 0;
  r.downloads = 0;
  r.kUploaded = 0;
  r.kDownloaded = 0;
  r.timesOn = 0;
  r.timeLeft = 60;
  r.msgConference = 1;
  r.lastFileArea = 1;
  r.subscriptionDate = 0;
  r.reservedA[0] = 0;
  r.reservedB = 0;
  r.scrollBack = 1;
  r.expertMode = 0;
  r.lockedOut = 0;
  r.deleted = 0;
  r.lineLength = 80;
  r.pageLength = 24;
  r.timesOnToday = 0;
  r.reservedC = 0;
  r.downloadsToday = 0;
  r.ansiColor = 36;
  r.bytesToday = 0;
  r.reservedE[0] = 0;
  // Hot key, the BBS's unlabelled option and the more prompt.
  r.optionFlags = 0x07;
  r.originalLogOn.Assign(today);
  r.fileCheckDate.Assign("12-09-89");
}

void FillFirstRecord(Program& p) {
  // Every byte that is named neither here nor in the defaults is zero.
  p.recordBuffer = UserRecord{};
  UserRecord& r = p.recordBuffer;
  r.userName.Assign("Not Configured");
  r.cityState.Assign("Not Configured");
  r.password.Assign(p.settings.initialPassword);
  r.phoneNumber.Assign("000-000-0000");
  r.birthDate.Assign("00-00-00");
  r.securityLevel = 10;
  ApplyNewRecordDefaults(p);
}

}  // namespace tb
