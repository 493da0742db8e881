// tb_make_demo: writes a plausible TBUSERS.DAT, TBUSERS.PTR and TBUSERS.MSG for trying out
// tbusers and for benchmarks. The same seed and date give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/user_record.h"
#include "host/clock.h"
#include "host/directories.h"
#include "host/file_system.h"

namespace {

using tb::UserRecord;

constexpr const char* kUsage =
    "usage: tb_make_demo [--users N] [--seed S] [--today MM-DD-YYYY] DIR\n"
    "\n"
    "Writes TBUSERS.DAT, TBUSERS.PTR and TBUSERS.MSG of N made-up users (default 300)\n"
    "into the directory DIR (made, with its parents, when missing), replacing files of\n"
    "those names. The same seed (default 1) and date (default today) give the same\n"
    "files. Among the users are records marked for deletion, locked-out users, expired\n"
    "subscriptions, subscriptions that run out within 30 days of the date, shared\n"
    "passwords, birth dates and phone numbers, and a few users who called today.\n";

// A small generator of our own, so that a seed gives the same users with any library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The SplitMix64 step: the state moves on by a fixed constant, and shifts and multiplications
  // mix a copy of it into the result. The arithmetic is unsigned and 64 bits wide, so overflow
  // wraps the same way on every platform.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from low to high, both included.
  int Between(int low, int high) {
    // Takes one draw and needs low <= high, since a span of 0 would divide by zero. Between(1,
    // 100) is 1 plus the remainder of the draw by 100, so 1 to 100.
    return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // Percent(3) holds for the draws 1, 2 and 3 of 1 to 100.
  bool Percent(int percent) { return Between(1, 100) <= percent; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    // Each slot is equally likely, so a value listed several times in an array comes up that much
    // more often.
    return items[Next() % N];
  }

 private:
  std::uint64_t state_;
};

// A name is picked by its index, so adding, removing or moving an entry changes the users that a
// seed gives. The same goes for the other lists below.
constexpr const char* kFirstNames[] = {
    "James",   "John",    "Robert",  "Michael", "William", "David",   "Richard", "Joseph",
    "Thomas",  "Charles", "Gary",    "Larry",   "Kenneth", "Steven",  "Edward",  "Brian",
    "Ronald",  "Anthony", "Kevin",   "Jason",   "Matthew", "Mark",    "Donald",  "Paul",
    "Daniel",  "George",  "Frank",   "Scott",   "Eric",    "Stephen", "Andrew",  "Raymond",
    "Gregory", "Joshua",  "Jerry",   "Dennis",  "Walter",  "Patrick", "Peter",   "Harold",
    "Douglas", "Henry",   "Carl",    "Arthur",  "Ryan",    "Roger",   "Joe",     "Juan",
    "Jack",    "Albert",  "Jonathan","Justin",  "Terry",   "Gerald",  "Keith",   "Samuel",
    "Willie",  "Ralph",   "Lawrence","Nicholas","Roy",     "Benjamin","Bruce",   "Brandon",
    "Mary",    "Patricia","Linda",   "Barbara", "Elizabeth","Jennifer","Maria",  "Susan",
    "Margaret","Dorothy", "Lisa",    "Nancy",   "Karen",   "Betty",   "Helen",   "Sandra",
    "Donna",   "Carol",   "Ruth",    "Sharon",  "Michelle","Laura",   "Sarah",   "Kimberly",
    "Deborah", "Jessica", "Shirley", "Cynthia", "Angela",  "Melissa", "Brenda",  "Amy",
    "Anna",    "Rebecca", "Virginia","Kathleen","Pamela",  "Martha",  "Debra",   "Amanda",
    "Stephanie","Carolyn","Christine","Marie",  "Janet",   "Catherine","Frances","Ann",
    "Joyce",   "Diane",   "Alice",   "Julie",   "Heather", "Teresa",  "Doris",   "Gloria",
    "Evelyn",  "Jean",    "Cheryl",  "Mildred", "Katherine","Joan",   "Ashley",  "Judith",
};

// The longest entries have 10 letters and the longest first names 9, so a name with two initials
// takes at most 24 characters, within the 30 that UniqueName allows.
constexpr const char* kLastNames[] = {
    "Smith",    "Johnson",  "Williams", "Jones",    "Brown",    "Davis",    "Miller",
    "Wilson",   "Moore",    "Taylor",   "Anderson", "Thomas",   "Jackson",  "White",
    "Harris",   "Martin",   "Thompson", "Garcia",   "Martinez", "Robinson", "Clark",
    "Rodriguez","Lewis",    "Lee",      "Walker",   "Hall",     "Allen",    "Young",
    "Hernandez","King",     "Wright",   "Lopez",    "Hill",     "Scott",    "Green",
    "Adams",    "Baker",    "Gonzalez", "Nelson",   "Carter",   "Mitchell", "Perez",
    "Roberts",  "Turner",   "Phillips", "Campbell", "Parker",   "Evans",    "Edwards",
    "Collins",  "Stewart",  "Sanchez",  "Morris",   "Rogers",   "Reed",     "Cook",
    "Morgan",   "Bell",     "Murphy",   "Bailey",   "Rivera",   "Cooper",   "Richardson",
    "Cox",      "Howard",   "Ward",     "Torres",   "Peterson", "Gray",     "Ramirez",
    "James",    "Watson",   "Brooks",   "Kelly",    "Sanders",  "Price",    "Bennett",
    "Wood",     "Barnes",   "Ross",     "Henderson","Coleman",  "Jenkins",  "Perry",
    "Powell",   "Long",     "Patterson","Hughes",   "Flores",   "Washington","Butler",
    "Simmons",  "Foster",   "Gonzales", "Bryant",   "Alexander","Russell",  "Griffin",
    "Diaz",     "Hayes",    "Myers",    "Ford",     "Hamilton", "Graham",   "Sullivan",
    "Wallace",  "Woods",    "Cole",     "West",     "Jordan",   "Owens",    "Reynolds",
    "Fisher",   "Ellis",    "Harrison", "Gibson",   "McDonald", "Cruz",     "Marshall",
    "Ortiz",    "Gomez",    "Murray",   "Freeman",  "Wells",    "Webb",     "Simpson",
    "Stevens",  "Tucker",   "Porter",   "Hunter",   "Hicks",    "Crawford", "Henry",
    "Boyd",     "Mason",    "Morales",  "Kennedy",  "Warren",   "Dixon",    "Ramos",
    "Reyes",    "Burns",    "Gordon",   "Shaw",     "Holmes",   "Rice",     "Robertson",
};

// A place and the telephone prefix that Phone puts before the numbers of its callers, so that the
// two fields of a record agree.
struct City {
  const char* name;
  const char* areaCode;
};

constexpr City kCities[] = {
    {"Des Moines, IA", "515"},    {"Ames, IA", "515"},         {"Cedar Rapids, IA", "319"},
    {"Iowa City, IA", "319"},     {"Davenport, IA", "319"},    {"Omaha, NE", "402"},
    {"Lincoln, NE", "402"},       {"Kansas City, MO", "816"},  {"St. Louis, MO", "314"},
    {"Springfield, IL", "217"},   {"Peoria, IL", "309"},       {"Chicago, IL", "312"},
    {"Naperville, IL", "708"},    {"Milwaukee, WI", "414"},    {"Madison, WI", "608"},
    {"Minneapolis, MN", "612"},   {"St. Paul, MN", "612"},     {"Duluth, MN", "218"},
    {"Fargo, ND", "701"},         {"Sioux Falls, SD", "605"},  {"Denver, CO", "303"},
    {"Boulder, CO", "303"},       {"Dallas, TX", "214"},       {"Houston, TX", "713"},
    {"Austin, TX", "512"},        {"San Antonio, TX", "512"},  {"Tulsa, OK", "918"},
    {"Oklahoma City, OK", "405"}, {"Little Rock, AR", "501"},  {"Memphis, TN", "901"},
    {"Nashville, TN", "615"},     {"Atlanta, GA", "404"},      {"Tampa, FL", "813"},
    {"Orlando, FL", "407"},       {"Miami, FL", "305"},        {"Charlotte, NC", "704"},
    {"Raleigh, NC", "919"},       {"Richmond, VA", "804"},     {"Baltimore, MD", "301"},
    {"Philadelphia, PA", "215"},  {"Pittsburgh, PA", "412"},   {"Cleveland, OH", "216"},
    {"Columbus, OH", "614"},      {"Cincinnati, OH", "513"},   {"Detroit, MI", "313"},
    {"Lansing, MI", "517"},       {"Indianapolis, IN", "317"}, {"Louisville, KY", "502"},
    {"Boston, MA", "617"},        {"Hartford, CT", "203"},     {"Albany, NY", "518"},
    {"Buffalo, NY", "716"},       {"Seattle, WA", "206"},      {"Portland, OR", "503"},
    {"Sacramento, CA", "916"},    {"San Jose, CA", "408"},     {"San Diego, CA", "619"},
    {"Phoenix, AZ", "602"},       {"Tucson, AZ", "602"},       {"Salt Lake City, UT", "801"},
    {"Boise, ID", "208"},         {"Albuquerque, NM", "505"},  {"Las Vegas, NV", "702"},
};

// Passwords that many callers pick, so that the duplicate search finds some.
constexpr const char* kCommonPasswords[] = {"PASSWORD", "SECRET", "MODEM", "COMPUTER",
                                            "BBS", "LETMEIN", "TAMBRELL", "QWERTY"};
// Password puts a number from 1 to 999 behind one of these, so equal passwords are rare among them
// but can occur.
constexpr const char* kPasswordWords[] = {
    "EAGLE",  "FALCON", "TIGER",  "DRAGON", "WIZARD", "ZEPHYR", "COBALT", "PIXEL",
    "MATRIX", "ORBIT",  "NOVA",   "QUASAR", "RANGER", "VIKING", "SPROCKET", "BAUD",
    "PASCAL", "TURBO",  "ZMODEM", "KERMIT", "SYSOP",  "HAYES",  "ANSI",   "FIDO",
};

// Repeated values are weights: 20 fills 6 of the 15 slots, so two users in five get it, and 100
// fills one.
constexpr int kSecurityLevels[] = {10, 10, 10, 20, 20, 20, 20, 20, 20, 30, 30, 30, 50, 50, 100};
// Weighted by repetition as well: 3 fills 4 of the 13 slots.
constexpr int kProtocols[] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5, 10};
constexpr int kAnsiColors[] = {31, 31, 32, 33, 34, 35, 36, 36, 36, 37};

// Days since 1 March of year 0 in the proleptic Gregorian calendar (after H. Hinnant).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // The year is taken to begin in March, so January and February belong to the year before and a
  // leap day falls at the very end of a year.
  y -= m <= 2;
  // The calendar repeats every 400 years. Taking 399 off a negative year makes the division, which
  // cuts toward zero, round down instead.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  // Days before the month, from its number counted from March: 1 March gives 2 / 5 = 0, 1 April
  // gives (153 + 2) / 5 = 31, the length of March.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // 365 days a year, one more for every fourth year, less one for every hundredth. The 400th
  // year's leap day ends the era and needs no term here.
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// The inverse of DaysFromCivil: it splits off the 400-year era, then the year in it, then the
// month and day. ParseDate relies on the two being exact inverses for real dates.
tb::host::CalendarDate CivilFromDays(std::int64_t z) {
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = static_cast<int>(z - era * 146097);
  // Leap days are taken out before dividing by 365. Day 1460 of an era gives (1460 - 1) / 365 = 3,
  // and the next lines make it day 365 of that year, which is 29 February; a plain division would
  // give year 4.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the calendar year they were taken out of.
  const int y = static_cast<int>(yoe + era * 400) + (m <= 2);
  return {y, m, d};
}

// The last two digits of a non-negative number.
std::string TwoDigits(int n) {
  // 1998 gives "98" and 2005 gives "05". A negative number would give characters that are not
  // digits.
  const int v = n % 100;
  return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// MM-DD-YY, the year as its last two digits.
std::string DateText(const tb::host::CalendarDate& date) {
  return TwoDigits(date.month) + "-" + TwoDigits(date.day) + "-" + TwoDigits(date.year);
}

std::string DateText(std::int64_t day) { return DateText(CivilFromDays(day)); }

std::string TimeText(int hour, int minute) { return TwoDigits(hour) + ":" + TwoDigits(minute); }

// The DOS packed date-time of a day at a time.
std::int32_t PackedDateTime(std::int64_t day, int hour, int minute) {
  const tb::host::CalendarDate date = CivilFromDays(day);
  // The year from 1980 sits above 4 bits of month and 5 of day: 15 June 1995 is (15 << 9) | (6 <<
  // 5) | 15 = 7887. The year must not be before 1980.
  const std::uint32_t dateWord =
      static_cast<std::uint32_t>(((date.year - 1980) << 9) | (date.month << 5) | date.day);
  // Hours sit above 6 bits of minutes, and the low 5 bits, for the seconds, stay 0: 14:30 is (14
  // << 11) | (30 << 5) = 29632.
  const std::uint32_t timeWord = static_cast<std::uint32_t>((hour << 11) | (minute << 5));
  // Put together unsigned, because from 2044 on the year sets the top bit (64 << 9 is 32768) and
  // the stored number turns negative.
  return static_cast<std::int32_t>((dateWord << 16) | timeWord);
}

struct Options {
  long users = 300;
  std::uint64_t seed = 1;
  tb::host::CalendarDate today{};
  // Tells main whether to take the date from the clock; today holds no usable date until one of
  // the two has set it.
  bool todayGiven = false;
  std::string directory;
};

bool ParseNumber(std::string_view text, unsigned long long& value) {
  // 18 digits stay below 10 to the 18th, so the sum cannot overflow 64 bits. Empty text is refused
  // here, and signs and spaces in the loop; value may hold a partial number after a refusal.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

bool ParseDate(std::string_view text, tb::host::CalendarDate& date) {
  unsigned long long m = 0, d = 0, y = 0;
  // The fixed length and dash positions keep the substr calls below in range and demand leading
  // zeros: 06-05-1995 passes, 6-5-1995 does not.
  if (text.size() != 10 || text[2] != '-' || text[5] != '-') return false;
  if (!ParseNumber(text.substr(0, 2), m) || !ParseNumber(text.substr(3, 2), d) ||
      !ParseNumber(text.substr(6, 4), y)) {
    return false;
  }
  // DOS dates, and so the subscription dates, begin in 1980.
  if (y < 1981 || y > 2099 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  date = {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
  // A day that its month lacks comes back as another date: 02-30-1995 returns as 2 March, so the
  // month differs and the text is refused.
  const tb::host::CalendarDate back = CivilFromDays(DaysFromCivil(date.year, date.month, date.day));
  return back.month == date.month && back.day == date.day;
}

// 0 to go on, or the exit code.
int ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Gives the argument behind the option and moves i past it, so that the loop does not take it
    // for the directory. With none left it prints the complaint and returns nullptr, and the
    // caller ends with code 2.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tb_make_demo: %s needs %s\n", argv[i], what);
        return nullptr;
      }
      return argv[++i];
    };
    unsigned long long number = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      // Negative so that main stops here too, but with exit code 0: asking for help is no error.
      return -1;
    } else if (arg == "--users") {
      const char* text = value("a number of users");
      if (text == nullptr) return 2;
      if (!ParseNumber(text, number) || number > 10'000'000) {
        std::fprintf(stderr, "tb_make_demo: --users wants a number from 0 to 10000000, not %s\n", text);
        return 2;
      }
      // The limit checked above keeps the number within a long of 32 bits.
      options.users = static_cast<long>(number);
    } else if (arg == "--seed") {
      const char* text = value("a number");
      if (text == nullptr) return 2;
      if (!ParseNumber(text, number)) {
        std::fprintf(stderr, "tb_make_demo: --seed wants a whole number, not %s\n", text);
        return 2;
      }
      options.seed = number;
    } else if (arg == "--today") {
      const char* text = value("a date MM-DD-YYYY");
      if (text == nullptr) return 2;
      if (!ParseDate(text, options.today)) {
        std::fprintf(stderr, "tb_make_demo: --today wants a date MM-DD-YYYY from 1981 to 2099, not %s\n", text);
        return 2;
      }
      options.todayGiven = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // Reached by a lone "-" as well, so a directory whose name begins with a dash has to be
      // given as ./-name.
      std::fprintf(stderr, "tb_make_demo: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else if (options.directory.empty()) {
      options.directory = arg;
    } else {
      std::fprintf(stderr, "tb_make_demo: only one directory, please\n%s", kUsage);
      return 2;
    }
  }
  // Also true when the directory was given as an empty argument.
  if (options.directory.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return 0;
}

// Makes the users one after another from a single random sequence. Names, phone numbers and birth
// dates already given are kept, so a user depends on those made before it and cannot be made
// alone; main calls Make and then LastMessages for each index in turn.
class DemoUsers {
 public:
  DemoUsers(const Options& options)
      : random_(options.seed),
        today_(DaysFromCivil(options.today.year, options.today.month, options.today.day)) {}

  // Index 0 is the sysop, with a fixed name and level, no subscription, and neither a lock nor a
  // deletion mark. That name skips names_, but cannot be made again, as neither word is in the
  // lists.
  UserRecord Make(long index) {
    UserRecord u;
    const City& city = random_.Pick(kCities);
    u.userName.Assign(index == 0 ? std::string("Sysop Tambrell") : UniqueName());
    u.cityState.Assign(city.name);
    u.password.Assign(Password());
    u.phoneNumber.Assign(Phone(city));
    u.birthDate.Assign(BirthDate());
    u.securityLevel = static_cast<std::int16_t>(index == 0 ? 110 : random_.Pick(kSecurityLevels));

    // First call, last call and the new-file check, in that order in time: most callers
    // came in the board's busy years from 1984 to 2009 and called for a few years; some
    // still call.
    const std::int64_t opening = DaysFromCivil(1984, 3, 1);
    // For a date before 2010 the busy years end 30 days before today, so that no first call lies
    // in the future.
    const std::int64_t busyEnd = std::min(today_ - 30, DaysFromCivil(2009, 12, 31));
    std::int64_t first = random_.Percent(90) ? Day(opening, busyEnd) : Day(opening, today_ - 30);
    // Up to eight years of calls after the first, cut off at today; with 0 years the last call
    // falls on the day of the first.
    std::int64_t last = Day(first, std::min(today_, first + 365 * random_.Between(0, 8)));
    // One in ten is still calling: the last call moves into the past year, but not before the
    // first.
    if (random_.Percent(10)) last = Day(std::max(first, today_ - 365), today_);
    // A subscriber paid on a day they called, and the subscription is recent (the jobs
    // measure it against today): such a user first called before it and last called on or
    // after it, while it ran.
    const std::int64_t subscribed = index == 0 ? -1 : SubscriptionDay();
    // Moves the calls around the subscription day. If the last call was 100 days before it, the
    // new one falls from that day to 365 days after, or to today if that is sooner; a later last
    // call stays.
    if (subscribed >= 0) {
      first = std::min(first, subscribed);
      if (last < subscribed) last = Day(subscribed, std::min(today_, subscribed + 365));
    }
    const bool calledToday = index != 0 && random_.Percent(3);
    // The sysop opened the board and looks in every day.
    if (index == 0) first = opening;
    // Settled after the subscription step, so that a call today overrides the last call chosen
    // there.
    const bool onToday = calledToday || index == 0;
    if (onToday) last = today_;
    u.originalLogOn.Assign(DateText(first));
    const int hour = random_.Between(0, 23);
    u.lastTimeOn.Assign(DateText(last) + " " + TimeText(hour, random_.Between(0, 59)));
    // Relies on first <= last, which the steps above keep, so the check falls between the two
    // calls.
    u.fileCheckDate.Assign(DateText(Day(first, last)));

    // At most 40 * 60 = 2400, well within 16 bits; the product makes low counts more common than
    // high ones.
    u.timesOn = static_cast<std::int16_t>(random_.Between(1, 40) * random_.Between(1, 60));
    u.uploads = random_.Percent(40) ? random_.Between(0, 250) : 0;
    u.downloads = random_.Between(0, 30) * random_.Between(0, 40);
    // Multiplied by the count, so a user without uploads has no kilobytes either; the downloads
    // below work the same way.
    u.kUploaded = u.uploads * random_.Between(20, 180);
    u.kDownloaded = u.downloads * random_.Between(20, 180);
    u.timeLeft = static_cast<std::int16_t>(random_.Between(0, 90));
    u.msgConference = static_cast<std::int16_t>(random_.Between(1, 12));
    u.lastFileArea = static_cast<std::int16_t>(random_.Between(1, 20));
    u.defaultProtocol = static_cast<std::int16_t>(random_.Pick(kProtocols));
    // Bit 1 is the BBS's own option, set in every record it makes.
    u.optionFlags = static_cast<std::uint8_t>(0x02 | (random_.Percent(60) ? tb::kHotKeyBit : 0) |
                                              (random_.Percent(85) ? tb::kMorePromptBit : 0));
    // 0 marks a user without a subscription.
    u.subscriptionDate =
        subscribed < 0 ? 0 : PackedDateTime(subscribed, random_.Between(8, 22), random_.Between(0, 59));
    u.scrollBack = random_.Percent(80) ? 1 : 0;
    u.expertMode = random_.Percent(30) ? 1 : 0;
    // The condition is read as (index != 0 && Percent(2)), so the sysop gets 0.
    u.lockedOut = index != 0 && random_.Percent(2) ? 1 : 0;
    u.deleted = index != 0 && random_.Percent(4) ? 1 : 0;
    const int size = random_.Between(1, 20);
    // Of the 20 values one gives 40 columns, one gives 132 and the other eighteen give 80.
    u.lineLength = static_cast<std::uint8_t>(size == 1 ? 40 : size == 2 ? 132 : 80);
    const int length = random_.Between(1, 10);
    // Seven in ten get 24 lines; 25, 23 and 43 get one in ten each.
    u.pageLength = static_cast<std::uint8_t>(length <= 7 ? 24 : length == 8 ? 25 : length == 9 ? 23 : 43);
    u.ansiColor = static_cast<std::uint8_t>(random_.Pick(kAnsiColors));

    // The BBS resets the day's counters only at the next call, so older records keep
    // yesterday's figures too; they count only for a call made today.
    if (onToday || random_.Percent(10)) {
      u.timesOnToday = static_cast<std::uint8_t>(random_.Between(1, 4));
      u.downloadsToday = static_cast<std::uint8_t>(random_.Between(0, 6));
      // Follows from the downloads, so a day without any has 0 bytes; at most 6 * 400,000 =
      // 2,400,000.
      u.bytesToday = u.downloadsToday * random_.Between(10'000, 400'000);
    }
    return u;
  }

  // Takes the name from the finished user, so that the two files agree. Between 1 and 12
  // conferences are filled from the first on, about three in ten of them with 0; the others keep
  // the value a new record has.
  tb::LastMessageRecord LastMessages(const UserRecord& user) {
    tb::LastMessageRecord m;
    m.userName = user.userName;
    const int conferences = random_.Between(1, 12);
    for (int i = 0; i < conferences; ++i) {
      m.lastMessage[static_cast<std::size_t>(i)] = random_.Percent(70) ? random_.Between(1, 9000) : 0;
    }
    return m;
  }

 private:
  // A day from from to to, both included. An empty or reversed range gives from without a draw,
  // which also keeps the remainder below from dividing by zero; Make leans on this when two limits
  // meet.
  std::int64_t Day(std::int64_t from, std::int64_t to) {
    if (to <= from) return from;
    return from + static_cast<std::int64_t>(random_.Next() % static_cast<std::uint64_t>(to - from + 1));
  }

  // Names are unique as the BBS keeps them (the first 30 characters, as TBUSERS.PTR holds
  // them), at any size: when the lists and a middle initial run out, two initials, and at
  // the last a number behind the last name.
  std::string UniqueName() {
    // Each try draws a whole new name: tries 0 to 3 are first and last name, 4 to 11 add one
    // initial, 12 to 127 two.
    for (int attempt = 0; attempt < 128; ++attempt) {
      std::string name = std::string(random_.Pick(kFirstNames)) + " ";
      if (attempt >= 4) name += std::string(1, static_cast<char>('A' + random_.Between(0, 25))) + " ";
      if (attempt >= 12) name += std::string(1, static_cast<char>('A' + random_.Between(0, 25))) + " ";
      name += random_.Pick(kLastNames);
      // The length is tested first, so a name that is too long never enters names_; insert reports
      // false for a name already taken.
      if (name.size() <= 30 && names_.insert(name).second) return name;
    }
    for (;;) {
      // numbered_ rises with each try, so no numbered name comes twice and the loop ends. The
      // longest first and last names with their spaces take 21 characters, which leaves room for 9
      // digits.
      std::string name = std::string(random_.Pick(kFirstNames)) + " " + random_.Pick(kLastNames) +
                         " " + std::to_string(++numbered_);
      if (name.size() <= 30 && names_.insert(name).second) return name;
    }
  }

  std::string Password() {
    std::string password;
    // About 6 in 100 get one of eight common words, so even a few hundred users share some
    // passwords.
    if (random_.Percent(6)) {
      password = random_.Pick(kCommonPasswords);
    } else {
      password = std::string(random_.Pick(kPasswordWords)) + std::to_string(random_.Between(1, 999));
    }
    return password;
  }

  std::string Phone(const City& city) {
    // Callers of one household share a line.
    if (!phones_.empty() && random_.Percent(3)) return phones_[random_.Next() % phones_.size()];
    // Stored once when made; a shared number is not added again. A caller who shares one keeps the
    // area code of its first owner, whatever the city.
    const std::string phone = std::string(city.areaCode) + "-" + std::to_string(random_.Between(200, 999)) +
                              "-" + TwoDigits(random_.Between(0, 99)) + TwoDigits(random_.Between(0, 99));
    phones_.push_back(phone);
    return phone;
  }

  std::string BirthDate() {
    if (random_.Percent(2)) return "00-00-00";  // never given
    // The list is empty for the first dates, and the test for that comes first so that the
    // remainder is never taken by 0.
    if (!birthDates_.empty() && random_.Percent(3)) {
      return birthDates_[random_.Next() % birthDates_.size()];
    }
    // These years all lie in one century, so the two digits of the year stay unambiguous.
    const std::string date = DateText(Day(DaysFromCivil(1925, 1, 1), DaysFromCivil(1979, 12, 31)));
    birthDates_.push_back(date);
    return date;
  }

  // The day a subscription was taken out, or -1 for none: running, running out within 30
  // days, or run out (a subscription lasts 365 days). The ages keep clear of the edges of
  // those windows.
  std::int64_t SubscriptionDay() {
    // Of 100 users 40 have no subscription, 38 a running one, 10 one that runs out soon and 12 one
    // that has run out.
    const int kind = random_.Between(1, 100);
    int age;
    if (kind <= 40) {
      return -1;
    } else if (kind <= 78) {
      age = random_.Between(0, 320);
    } else if (kind <= 88) {
      // 365 - 338 leaves 27 days and 365 - 362 leaves 3, so these run out within 30 days. The
      // group above has at least 45 days left, the one below is at least 5 days over.
      age = random_.Between(338, 362);
    } else {
      age = random_.Between(370, 2000);
    }
    const std::int64_t day = today_ - age;
    // DOS dates begin in 1980; the first calls in 1984.
    if (day < DaysFromCivil(1984, 3, 1)) return -1;
    return day;
  }

  Random random_;
  // Kept as a day number, so that ages and limits are plain sums and differences.
  std::int64_t today_;
  std::unordered_set<std::string> names_;
  // Counts up over the whole run, not afresh for each name.
  std::int64_t numbered_ = 0;
  std::vector<std::string> phones_;
  std::vector<std::string> birthDates_;
};

// One of the three files being written, a block of records at a time.
struct OutputFile {
  OutputFile(const char* fileName, std::size_t size) : name(fileName), recordSize(size) {}

  const char* name;
  // Bytes that one user adds to block; main grows block by this much and encodes into the space
  // gained.
  std::size_t recordSize;
  std::string path;
  std::unique_ptr<tb::host::File> file;
  std::vector<std::uint8_t> block;
  // The bytes already in the file, and so the offset of the next block.
  std::uint64_t written = 0;

  // 0, or the errno.
  int Flush() {
    // Nothing is left when the number of users is 0 or a multiple of the block size; the last
    // flush then writes nothing.
    if (block.empty()) return 0;
    if (int error = file->WriteAt(written, block.data(), block.size()); error != 0) return error;
    // Moves on only after the write succeeded; clear then keeps the vector's memory for the next
    // block.
    written += block.size();
    block.clear();
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // The negative code for --help becomes exit code 0; bad arguments end with 2, and failures
  // further down with 1.
  if (int code = ParseOptions(argc, argv, options); code != 0) return code < 0 ? 0 : code;
  // The clock is asked only without --today, so a run with a given date does not depend on the day
  // it is made.
  if (!options.todayGiven) {
    tb::host::SystemClock clock;
    options.today = clock.Today();
  }

  tb::host::PosixFileSystem fs;
  // Slashes at the end are dropped, but a lone "/" stays, as the loop keeps at least one
  // character.
  std::string directory = options.directory;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  // A demo is made in a fresh place as often as in an old one: DIR and its parents are made.
  if (const int error = tb::host::MakeDirectories(directory); error != 0) {
    std::fprintf(stderr, "tb_make_demo: %s: %s\n", directory.c_str(), tb::host::ErrorText(error).c_str());
    return 1;
  }

  const auto count = static_cast<std::size_t>(options.users);
  // The order matters: the loop over the users encodes into files[0], [1] and [2] by number.
  OutputFile files[] = {{"TBUSERS.DAT", tb::kUserRecordSize},
                        {"TBUSERS.PTR", tb::kPointerRecordSize},
                        {"TBUSERS.MSG", tb::kLastMessageRecordSize}};
  // All three are opened before any user is made, so a name that cannot be opened ends the run
  // before a record is written.
  for (OutputFile& f : files) {
    // Replace a file of that name whatever its case, as tbusers would find it.
    f.path = fs.FindName(directory, f.name);
    int error = 0;
    f.file = fs.Open(f.path, tb::host::OpenMode::Create, error);
    if (f.file == nullptr) {
      std::fprintf(stderr, "tb_make_demo: %s: %s\n", f.path.c_str(), tb::host::ErrorText(error).c_str());
      return 1;
    }
  }
  const auto fail = [](const OutputFile& f, int error) {
    std::fprintf(stderr, "tb_make_demo: %s: %s\n", f.path.c_str(), tb::host::ErrorText(error).c_str());
    return 1;
  };

  // Written a few thousand records at a time, so that a file of millions of users for the
  // job benchmarks needs no more memory than a small one.
  constexpr std::size_t kBlockRecords = 4096;
  DemoUsers demo(options);
  for (std::size_t i = 0; i < count; ++i) {
    // Make comes before LastMessages: both draw from the same sequence, and the second needs the
    // user's name.
    const UserRecord user = demo.Make(static_cast<long>(i));
    tb::PointerRecord pointer;
    pointer.userName = user.userName;
    const tb::LastMessageRecord messages = demo.LastMessages(user);
    // Adds one zeroed record to the end of each block.
    for (OutputFile& f : files) f.block.resize(f.block.size() + f.recordSize);
    // The address is worked out after the resize, which may have moved the block: its end less one
    // record is the place just added.
    tb::EncodeUserRecord(user, files[0].block.data() + files[0].block.size() - files[0].recordSize);
    tb::EncodePointerRecord(pointer, files[1].block.data() + files[1].block.size() - files[1].recordSize);
    tb::EncodeLastMessageRecord(messages, files[2].block.data() + files[2].block.size() - files[2].recordSize);
    // True after users 4096, 8192 and so on. Of 5000 users the first 4096 are written here and the
    // other 904 after the loop.
    if ((i + 1) % kBlockRecords == 0) {
      for (OutputFile& f : files) {
        if (int error = f.Flush(); error != 0) return fail(f, error);
      }
    }
  }
  for (OutputFile& f : files) {
    if (int error = f.Flush(); error != 0) return fail(f, error);
    // Flushed to the disk before success is reported, so an error that shows only then still ends
    // the run with code 1.
    if (int error = f.file->Sync(); error != 0) return fail(f, error);
  }
  std::printf("%zu users written to %s\n", count, directory.c_str());
  return 0;
}
