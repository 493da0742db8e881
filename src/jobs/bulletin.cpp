// The statistics bulletin of "/S": one pass over TBUSERS.DAT, then the same seventeen-line box
// written as a plain .BBS file and as a colour .CLR file for the BBS to show its callers.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/conversions.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/text_output.h"
#include "jobs/jobs.h"
#include "jobs/user_scan.h"

namespace tb {
namespace {

constexpr char kTopLeft = '\xC9';
constexpr char kTopRight = '\xBB';
constexpr char kLeftTee = '\xCC';
constexpr char kRightTee = '\xB9';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xBA';

constexpr const char* kColourOn = "\x1b[37;42;1m";
constexpr const char* kColourOff = "\x1b[00;40m";

// Totals are kept in 64 bits: a board with many heavy users would overflow a 32-bit sum of
// kilobytes and print a negative average.
struct Statistics {
  std::int64_t downloads = 0;
  std::int64_t uploads = 0;
  std::int64_t kDownloaded = 0;
  std::int64_t kUploaded = 0;
  std::int64_t calls = 0;
  std::int64_t age = 0;
  std::int64_t expertUsers = 0;
  std::int64_t protocolUsers = 0;
};

// Zero and negative values add nothing (written without a branch: the values of a real file
// are in no order a branch predictor could learn).
void AddPositive(std::int64_t& total, std::int32_t value) { total += std::max<std::int32_t>(value, 0); }

// Years of age from the two-digit years alone, one less while this year's birth month is
// still ahead; the day of the month does not matter. Mod 100 carries the count across 2000.
class AgeInYears {
 public:
  explicit AgeInYears(const std::string& today)
      : todayYear_(PieceValue(today, 6, 2)), todayMonth_(PieceValue(today, 0, 2)) {}

  int operator()(std::string_view birthDate) const {
    int years = (todayYear_ - Piece(birthDate, 6)) % 100;
    years += years < 0 ? 100 : 0;
    return years - (todayMonth_ < Piece(birthDate, 0) ? 1 : 0);
  }

 private:
  // Two digits, as nearly every stored date has them, are read at once; anything else by the
  // integer rule (a blank, a sign or a "$" in the piece).
  static int Piece(std::string_view text, std::size_t first) {
    if (first + 2 <= text.size()) {
      const unsigned tens = static_cast<unsigned char>(text[first]) - '0';
      const unsigned ones = static_cast<unsigned char>(text[first + 1]) - '0';
      if (tens <= 9 && ones <= 9) return static_cast<int>(tens * 10 + ones);
    }
    return PieceValue(text, first, 2);
  }

  int todayYear_;
  int todayMonth_;
};

Statistics CollectStatistics(Program& p, const std::string& today) {
  Statistics s;
  const AgeInYears ageInYears(today);
  const bool complete = ScanUsers(p, [&](const std::uint8_t* user, std::int32_t) {
    AddPositive(s.downloads, Int32At(user, user_field::kDownloads));
    AddPositive(s.uploads, Int32At(user, user_field::kUploads));
    AddPositive(s.kDownloaded, Int32At(user, user_field::kKDownloaded));
    AddPositive(s.kUploaded, Int32At(user, user_field::kKUploaded));
    AddPositive(s.calls, Int16At(user, user_field::kTimesOn));
    s.age += ageInYears(StringAt(user, user_field::kBirthDate));
    s.expertUsers += user[user_offsets::kExpertMode] != 0;
    s.protocolUsers += Int16At(user, user_field::kDefaultProtocol) != 0;
    return false;
  });
  // A record that cannot be read is a failed read like any other: the totals would be wrong.
  if (!complete) FailOnFile(p.userFile.Path(), p.userFile.LastError());
  return s;
}

std::int64_t Average(std::int64_t total, std::int32_t users) { return users == 0 ? 0 : total / users; }

std::int64_t Percentage(std::int64_t users, std::int32_t records) {
  return records == 0 || users == 0 ? 0 : users * 100 / records;
}

std::string Number(std::int64_t value) { return std::to_string(value); }

std::string Border(char left, char right) { return left + std::string(48, kHorizontal) + right; }

std::string DataLine(const char* label, const std::string& value) {
  return kVertical + std::string(label) + value;
}

void WriteBulletinFile(Program& p, const std::string& path, int pass, const Statistics& s,
                       std::int32_t records, const std::string& today) {
  std::string text;
  auto line = [&](const std::string& content, bool closed) {
    text += FormatBulletinLine(content, pass, closed) + "\r\n";
  };
  text += "\x02\x03\r\n";
  line(Border(kTopLeft, kTopRight), false);
  line(kVertical + std::string(15, ' ') + "BBS USER STATISTICS" + std::string(14, ' ') + kVertical,
       false);
  line(Border(kLeftTee, kRightTee), false);
  line(std::string(1, kVertical), true);
  line(kVertical + std::string("  Data generated from ") + Number(records) + " users on " + today + ".",
       true);
  line(std::string(1, kVertical), true);
  line(DataLine("  Average # of downloads per user......: ", Number(Average(s.downloads, records))), true);
  line(DataLine("  Average # of uploads per user........: ", Number(Average(s.uploads, records))), true);
  line(DataLine("  Average K bytes downloaded per user..: ", Number(Average(s.kDownloaded, records))),
       true);
  line(DataLine("  Average K bytes uploaded per user....: ", Number(Average(s.kUploaded, records))),
       true);
  line(DataLine("  Average user age.....................: ", Number(Average(s.age, records))), true);
  line(DataLine("  Average number of calls per user.....: ", Number(Average(s.calls, records))), true);
  line(DataLine("  % of users using expert mode.........: ",
                Number(Percentage(s.expertUsers, records)) + "%"),
       true);
  line(DataLine("  % of users using default protocol....: ",
                Number(Percentage(s.protocolUsers, records)) + "%"),
       true);
  line(std::string(1, kVertical), true);
  line(Border(kBottomLeft, kBottomRight), false);

  TextOutput out;
  if (int error = out.Create(p.fs, path); error != 0) FailOnFile(path, error);
  p.console.WriteLine("Creating " + path + "!");
  out.Write(text);
  out.Close();
}

}  // namespace

std::string FormatBulletinLine(const std::string& text, int pass, bool closed) {
  std::string line = text;
  if (line.size() < 49) line.append(49 - line.size(), ' ');
  if (closed) line.push_back(kVertical);
  if (pass == 2) line = kColourOn + line + kColourOff;
  return line;
}

void WriteStatisticsBulletin(Program& p, const std::string& basePath) {
  const std::string today = TodayText(p.clock);
  p.console.WriteLine("Reading TBUSERS.DAT");
  // The averages divide by the count taken at start-up, the percentages by the count now; a
  // bulletin run changes nothing in between, and the 32-bit count stays right past 65,535.
  const Statistics statistics = CollectStatistics(p, today);
  const std::int32_t records = p.userFile.Count();
  WriteBulletinFile(p, basePath + ".BBS", 1, statistics, records, today);
  WriteBulletinFile(p, basePath + ".CLR", 2, statistics, records, today);
}

}  // namespace tb
