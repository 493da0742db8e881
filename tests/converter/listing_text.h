#pragma once
// TBUSERS.TXT as the listing writes it, built from field values for the converter's tests:
// 11 lines per user, CR LF, left values from column 15, right values from column 63.
#include <string>
#include <vector>

namespace tb::test {

struct ListedUser {
  std::string name = "JOHN SMITH";  // as stored, first name first
  std::string phone = "303-555-1212";
  std::string cityState = "DENVER, CO";
  std::string birthDate = "01-02-60";
  std::string lastTimeOn = "12-01-91 10:00";
  std::string originalLogOn = "01-01-90";
  std::string password = "SECRET";
  std::string timesOn = "5";
  std::string uploads = "1";
  std::string kUploaded = "2";
  std::string downloads = "3";
  std::string kDownloaded = "4";
  std::string securityLevel = "20";
};

// SMITH, JOHN from JOHN SMITH; ", SYSOP" from SYSOP.
inline std::string LastNameFirst(const std::string& name) {
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) return ", " + name;
  return name.substr(blank + 1) + ", " + name.substr(0, blank);
}

inline std::string LeftPair(const std::string& label, const std::string& value) {
  std::string pair = label + value;
  if (pair.size() < 45) pair.resize(45, ' ');
  return pair;
}

// The 11 lines of entry n (from 1) for the record at index r.
inline std::vector<std::string> ListingEntryLines(const ListedUser& u, int n, int r) {
  std::string number = std::to_string(n);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return {
      std::string(37, '>') + std::string(37, '<'),
      "",
      "CALLER NO. " + number + " ... RECORD NO. " + std::to_string(r),
      LeftPair("USER NAME...: ", LastNameFirst(u.name)) + "PHONE NUMBER...: " + u.phone,
      LeftPair("ADDRESS.....: ", u.cityState) + "BIRTH DATE.....: " + u.birthDate,
      LeftPair("LAST CALL...: ", u.lastTimeOn) + "ORIGINAL LOG...: " +
          (u.originalLogOn.empty() ? "Unknown" : u.originalLogOn),
      LeftPair("PASSWORD....: ", u.password) + "TIMES CALLED...: " + u.timesOn,
      LeftPair("UPLOADS.....: ", u.uploads) + "K UPLOADED.....: " + u.kUploaded,
      LeftPair("DOWNLOADS...: ", u.downloads) + "K DOWNLOADED...: " + u.kDownloaded,
      "SECURITY....: " + u.securityLevel,
      "",
  };
}

inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The whole listing of these users, entry i for record index i.
inline std::string ListingText(const std::vector<ListedUser>& users) {
  std::string text;
  for (std::size_t i = 0; i < users.size(); ++i) {
    text += JoinLines(ListingEntryLines(users[i], static_cast<int>(i + 1), static_cast<int>(i)));
  }
  return text;
}

}  // namespace tb::test
