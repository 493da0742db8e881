// The subscription notices of "/N": a .BBS and a .CLR display file, named by record number, for
// every user whose yearly subscription runs out within the given number of days.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/conversions.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/text_output.h"
#include "host/process.h"
#include "jobs/job_selection.h"
#include "jobs/jobs.h"
#include "jobs/notice_template.h"
#include "jobs/subscription_age.h"
#include "jobs/user_scan.h"

namespace tb {
namespace {

// A notice is a screen or two for a caller; a template larger than this is no template.
constexpr std::int64_t kTemplateLimit = 1024 * 1024;

constexpr const char* kBoxColour = "\x1b[37;43;1m";
constexpr const char* kShadowColour = "\x1b[00;40;1m";
constexpr const char* kPlainColour = "\x1b[00;40m";

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// The notice the BBS shows when the sysop keeps no template: a double box with a single-lined
// shadow one column to the right and one line below it.
std::string BuiltInNotice(bool colour) {
  const std::string c1 = colour ? kBoxColour : "";
  const std::string c2 = colour ? kShadowColour : "";
  const std::string c3 = colour ? kPlainColour : "";
  const std::string blanks44(44, ' ');
  std::string lines[8] = {
      c1 + "\xC9" + Repeat('\xCD', 7) + "[  SUBSCRIPTION NOTIFICATION ]" + Repeat('\xCD', 7) + "\xBB" + c2,
      c1 + "\xBA" + blanks44 + "\xC7" + c2 + "\xC4\xBF" + c3,
      c1 + "\xBA" + "  Please be advised that your subscription  " + "\xBA" + c2 + " \xB3" + c3,
      c1 + "\xBA" + "  is nearing expiration!  Please renew!     " + "\xBA" + c2 + " \xB3" + c3,
      c1 + "\xBA" + blanks44 + "\xBA" + c2 + " \xB3" + c3,
      c1 + "\xC8\xCD\xD1" + Repeat('\xCD', 42) + "\xBC" + c2 + " \xB3" + c3,
      "  " + c2 + "\xC0" + Repeat('\xC4', 44) + "\xD9" + c3,
      "\x10",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The template SAMNOTE with this extension from the data directory, found whatever its case;
// nothing when there is none. One that is there but cannot be opened (its rights, a link that
// is not followed), is no regular file (a FIFO, a device, a directory), is larger than any
// display file or fails to read is fatal: the sysop's own notice must not silently become the
// built-in one.
std::optional<std::string> ReadTemplate(Program& p, const std::string& extension) {
  const std::string path = p.fs.FindName(p.DataDirectory(), "SAMNOTE" + extension);
  int error = 0;
  std::unique_ptr<host::File> file = p.fs.Open(path, host::OpenMode::ReadOnly, error);
  if (!file) {
    if (error != ENOENT) FailOnFile(path, error);
    return std::nullopt;
  }
  const std::int64_t size = file->Size();
  if (size < 0) FailOnFile(path, static_cast<int>(-size));
  if (size > kTemplateLimit) FailOnFile(path, EFBIG);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const std::int64_t got = file->ReadAt(0, bytes.data(), bytes.size());
  if (got < 0) FailOnFile(path, static_cast<int>(-got));
  bytes.resize(static_cast<std::size_t>(got));
  return TemplateNotice(bytes);
}

// The two notice texts, each made once at its first use: every user gets the same.
struct NoticeTexts {
  std::optional<std::string> plain;
  std::optional<std::string> colour;

  const std::string& For(Program& p, bool isColour) {
    std::optional<std::string>& text = isColour ? colour : plain;
    if (!text) {
      text = ReadTemplate(p, isColour ? ".CLR" : ".BBS");
      if (!text) text = BuiltInNotice(isColour);
    }
    return *text;
  }
};

// The names NoticeFileBase gives: a record number and .BBS or .CLR.
bool IsNoticeFileName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot);
  return (extension == ".BBS" || extension == ".CLR") &&
         std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dot),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// What killed runs left beside the notices goes once for the whole directory: one look per
// file would read a directory of thousands of notices thousands of times.
void RemoveLeftNotices(Program& p, const std::string& noticeDirectory) {
  std::string directory = noticeDirectory;
  if (directory.size() > 1) directory.pop_back();
  p.fs.RemoveLeftReplacementsIn(directory, IsNoticeFileName);
}

[[noreturn]] void CannotCreate(Program& p) {
  p.console.WriteLine("An error occurred attempting to create file!");
  p.console.WriteLine("It appears an incorrect path was provided!");
  p.console.WriteLine("Operation Halting!");
  EndProgram(1);
}

}  // namespace

void WriteSubscriptionNotices(Program& p, std::int16_t days, const std::string& directory) {
  p.console.WriteLine("Reading TBUSERS.DAT...");
  SubscriptionAges ages(TodayText(p.clock));
  const std::string noticeDirectory = NormalizeDirectory(directory);
  NoticeTexts texts;
  RemoveLeftNotices(p, noticeDirectory);

  // The notices go in place together, a batch full at a time (see host::ReplacementBatch),
  // while the next users' are written; a job asked to end ends after its block of users,
  // whose notices and all before them stay.
  host::ReplacementBatch notices(p.fs);
  const auto putInPlace = [&] {
    std::string failed;
    if (const int error = notices.Commit(failed); error != 0) FailOnFile(failed, error);
  };
  const auto afterBlock = [&] {
    if (host::TerminationRequested() != 0) return putInPlace();
    std::string failed;
    if (!notices.Full()) return;
    if (const int error = notices.CommitLater(failed); error != 0) FailOnFile(failed, error);
  };
  const bool complete = ScanUsers(p, [&](const std::uint8_t* bytes, std::int32_t n) {
    const std::int32_t subscriptionDate = Int32At(bytes, user_field::kSubscriptionDate);
    if (!SubscriptionEndsWithin(ages, subscriptionDate, days)) return false;

    p.recordBuffer = DecodeUserRecord(bytes);
    p.console.WriteLine("Creating subscription notification file for " + LineSafeText(p.recordBuffer.userName.Text()));
    const std::string base = NoticeFileBase(noticeDirectory, n);
    for (bool colour : {false, true}) {
      const std::string& text = texts.For(p, colour);
      TextOutput out;
      // A notice the user had none of waits for its batch with no name at all.
      if (out.Create(p.fs, base + (colour ? ".CLR" : ".BBS"), false, host::LeftReplacements::RemovedAlready,
                     host::NewFileName::NoneWhileNew) != 0) {
        putInPlace();
        CannotCreate(p);
      }
      out.Write(text);
      out.CloseInto(notices);
    }
    return true;
  }, afterBlock);
  // What was written before a read error stays: the notices of the users read so far.
  putInPlace();
  if (!complete) {
    p.console.WriteLine("An error occurred reading TBUSERS.DAT!");
    p.console.WriteLine("Operation halting!");
    EndProgram(1);
  }
}

}  // namespace tb
