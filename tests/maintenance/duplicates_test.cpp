// F4, F5, F6: the pairs of users sharing a password, birth date or phone number.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/dos_codes.h"
#include "maintenance/maintenance_fixture.h"

namespace tb {
namespace {

using test::MakeUser;
using test::RowOf;
using Pair = std::pair<int, int>;  // record numbers as the sysop sees them, from 1

constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kBlinkingWhiteOnBlue = 0x9F;
constexpr std::uint8_t kYellowOnBlue = 0x1E;

class Duplicates : public test::MaintenanceTest {
 protected:
  // The pairs shown: the record screen's number and the window's, at each key read while the
  // second user's window was open.
  std::vector<Pair> PairsShown() const {
    std::vector<Pair> pairs;
    for (const host::ScreenGrid& screen : log.AtKeys()) {
      const std::string window = RowOf(screen, 14, 8, 52);
      if (window.rfind(">>> Record No. ", 0) != 0) continue;
      const int second = std::stoi(window.substr(15));
      const int first = std::stoi(RowOf(screen, 1, 41, 50));
      if (pairs.empty() || pairs.back() != Pair{first, second}) pairs.emplace_back(first, second);
    }
    return pairs;
  }

  // Key reads after the last one at which the screen showed the text.
  int ReadsAfter(const std::string& text) const {
    const auto& screens = log.AtKeys();
    for (int k = static_cast<int>(screens.size()) - 1; k >= 0; --k) {
      for (int row = 1; row <= 25; ++row) {
        if (RowOf(screens[static_cast<std::size_t>(k)], row).find(text) != std::string::npos) {
          return static_cast<int>(screens.size()) - 1 - k;
        }
      }
    }
    return -1;
  }

  static std::vector<UserRecord> ThreeSharingAPhone() {
    std::vector<UserRecord> users{MakeUser("Ann Able"), MakeUser("Bob Baker"), MakeUser("Cy Cole"),
                                  MakeUser("Di Dunn")};
    for (int i = 0; i < 4; ++i) users[static_cast<std::size_t>(i)].birthDate.Assign("01-0" + std::to_string(i + 1) + "-60");
    users[3].phoneNumber.Assign("515-555-0199");
    return users;
  }
};

TEST_F(Duplicates, ThreeEqualPhoneNumbersGiveThreePairsInLoopOrderThenTheCount) {
  Start(ThreeSharingAPhone());
  const int bells = f.backend.Bells();
  Extended(kF6);
  Type("zz");
  f.backend.TypeExtended(kDown);  // an extended key is one key press
  Type("z");                      // the count
  RunEditor();

  EXPECT_EQ(PairsShown(), (std::vector<Pair>{{1, 2}, {1, 3}, {2, 3}}));
  EXPECT_EQ(ReadsAfter("3 duplicates found!"), 1);  // the count took the z; then the editor's q
  EXPECT_EQ(f.backend.Bells() - bells, 1);
  EXPECT_EQ(f.clock.pausedMs, 4 * 500);

  // A pair on the screen: the first user with the phone blinking on the record screen, the
  // second in the window with its fields in yellow and the phone blinking white.
  const host::ScreenGrid* pairScreen = nullptr;
  for (const host::ScreenGrid& screen : log.AtKeys()) {
    if (RowOf(screen, 14, 8, 27) == ">>> Record No. 3 <<<") pairScreen = &screen;
    if (pairScreen) break;
  }
  ASSERT_NE(pairScreen, nullptr);
  const host::ScreenGrid& s = *pairScreen;
  EXPECT_EQ(RowOf(s, 13, 5, 35), "\xD5\xCD[ Phone Number Duplications ]");
  EXPECT_EQ(RowOf(s, 16, 8, 33), "   User Name: Cy Cole     ");
  EXPECT_EQ(RowOf(s, 20, 8, 35), "Phone Number: 515-555-0100  ");
  EXPECT_EQ(RowOf(s, 21, 8, 31), "  Birth Date: 01-03-60  ");
  EXPECT_EQ(RowOf(s, 23, 6, 43), "  Press Your Favorite Key To Continue!");
  EXPECT_EQ(s.At(22, 20).attribute, kBlinkingWhiteOnBlue);
  EXPECT_EQ(s.At(22, 21).attribute, kYellowOnBlue);
  EXPECT_EQ(s.At(22, 16).attribute, kYellowOnBlue);
  EXPECT_EQ(s.At(8, 16).attribute, 0x1F);
  EXPECT_EQ(RowOf(s, 1, 30, 46), "Record No. 1 of 4");
  EXPECT_NE(s.At(20, 6).attribute & kBlinkBit, 0);   // phone on the record screen
  EXPECT_EQ(s.At(20, 7).attribute & kBlinkBit, 0);   // birth date does not blink

  // Afterwards the first user of the last pair is current, shown without blinking.
  EXPECT_EQ(Header().substr(0, 17), "Record No. 2 of 4");
  EXPECT_EQ(P().userFile.Position(), 2);
  EXPECT_EQ(f.AttributeAt(20, 6) & kBlinkBit, 0);
  for (int row = 18; row <= 22; ++row) EXPECT_EQ(f.Row(row), RowOf(log.AtKeys().front(), row));
}

TEST_F(Duplicates, EscWhileReadingStopsBeforeAnyComparison) {
  const auto users = ThreeSharingAPhone();
  Start(users);
  const auto before = Files();
  Extended(kF6);
  f.backend.TypeCodes({kKeyEsc});
  log.typeAhead = true;  // the Esc is there as the reading starts
  RunEditor();
  EXPECT_TRUE(EverPresented("Phone Number Duplications"));
  EXPECT_FALSE(EverPresented("Performing comparisons!"));
  EXPECT_TRUE(PairsShown().empty());
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(Header().substr(0, 17), "Record No. 1 of 4");
  for (int row = 18; row <= 22; ++row) EXPECT_EQ(f.Row(row), RowOf(log.AtKeys().front(), row));
  EXPECT_EQ(f.clock.pausedMs, 0);
}

TEST_F(Duplicates, EscInTheSecondUsersWindowEndsWithoutTheCount) {
  Start(ThreeSharingAPhone());
  Extended(kF6);
  f.backend.TypeCodes({kKeyEsc});
  RunEditor();
  EXPECT_EQ(PairsShown(), (std::vector<Pair>{{1, 2}}));
  EXPECT_FALSE(EverPresented("duplicates found!"));
  EXPECT_EQ(Header().substr(0, 17), "Record No. 1 of 4");
  EXPECT_EQ(f.AttributeAt(20, 6) & kBlinkBit, 0);
  EXPECT_EQ(P().console.Grid().cursorShape, host::CursorShape::Underline);
}

TEST_F(Duplicates, EveryPasswordAlikeShowsTheFirstPairWithoutLookingAtTheOthers) {
  // 100,000 users share one password: about 5 x 10^9 pairs. The first is on the screen after
  // a pass over the records, and Esc in its window ends the search.
  std::vector<UserRecord> users;
  for (int n = 0; n < 100000; ++n) users.push_back(MakeUser("User " + std::to_string(n), "Springfield, IL", "SECRET"));
  Start(users);
  Extended(kF4);
  f.backend.TypeCodes({kKeyEsc});
  const auto start = std::chrono::steady_clock::now();
  RunEditor();
  // Generous for a sanitizer build on a loaded machine; walking the pairs would take hours.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(PairsShown(), (std::vector<Pair>{{1, 2}}));
  EXPECT_FALSE(EverPresented("duplicates found!"));
}

// A restore or another editor's F9 appends a user while this editor is open: each search
// reads the user file as it is now, so the new user's pair is found.
struct AppendedCase {
  const char* name;
  int key;
  void (*share)(UserRecord& user);  // gives the user Bob Baker's value of the kind
};

void PrintTo(const AppendedCase& c, std::ostream* os) { *os << c.name; }

class DuplicatesAppended : public Duplicates, public ::testing::WithParamInterface<AppendedCase> {};

TEST_P(DuplicatesAppended, TheSearchFindsAPairWithAUserAnotherProgramAppendedMeanwhile) {
  std::vector<UserRecord> users{MakeUser("Ann Able", "Ames, IA", "ANNS"), MakeUser("Bob Baker", "Ames, IA", "BOBS"),
                                MakeUser("Cy Cole", "Ames, IA", "CYS")};
  for (int i = 0; i < 3; ++i) {
    UserRecord& user = users[static_cast<std::size_t>(i)];
    const std::string n = std::to_string(i + 1);
    user.birthDate.Assign("0" + n + "-0" + n + "-6" + n);
    user.phoneNumber.Assign("515-555-010" + n);
  }
  UserRecord zoe = MakeUser("Zoe Adams", "Ames, IA", "ZOES");
  zoe.birthDate.Assign("04-04-64");
  zoe.phoneNumber.Assign("515-555-0104");
  GetParam().share(zoe);
  Start(users);
  E().commands.character['Z'] = [zoe](Editor& e) { test::AppendUserBehind(e.program, zoe); };
  Type("Z");
  Extended(GetParam().key);
  Type("zz");  // the pair's window, then the count
  RunEditor();
  EXPECT_EQ(PairsShown(), (std::vector<Pair>{{2, 4}}));
  EXPECT_EQ(ReadsAfter("1 duplicates found!"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, DuplicatesAppended,
    ::testing::Values(AppendedCase{"Password", kF4, [](UserRecord& u) { u.password.Assign("BOBS"); }},
                      AppendedCase{"BirthDate", kF5, [](UserRecord& u) { u.birthDate.Assign("02-02-62"); }},
                      AppendedCase{"Phone", kF6, [](UserRecord& u) { u.phoneNumber.Assign("515-555-0102"); }}),
    [](const ::testing::TestParamInfo<AppendedCase>& info) { return std::string(info.param.name); });

TEST_F(Duplicates, EmptyFileCountsNoPairs) {
  Start({});
  Extended(kF4);
  Type("z");
  RunEditor();
  EXPECT_EQ(ReadsAfter("0 duplicates found!"), 1);
}

// Records of arbitrary bytes whose compared fields come from a few values (lengths beyond the
// field's width among them): the pairs shown are those of the plain double loop.
TEST_F(Duplicates, PairsOfRandomRecordsAreThoseOfADoubleLoop) {
  std::mt19937 random(20261224);
  const std::uint8_t lengths[] = {0, 1, 2, 14, 200};
  const std::uint8_t characters[] = {'a', 'A', 0, 7, 10, 13, 255};
  std::vector<UserRecord> users;
  for (int n = 0; n < 60; ++n) {
    UserRecordBytes bytes;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (const std::size_t offset : {user_offsets::kPassword, user_offsets::kBirthDate, user_offsets::kPhoneNumber}) {
      bytes[offset] = lengths[random() % std::size(lengths)];
      for (std::size_t k = 1; k <= 2; ++k) bytes[offset + k] = characters[random() % 2];
      for (std::size_t k = 3; k <= 8; ++k) bytes[offset + k] = characters[random() % std::size(characters)];
    }
    users.push_back(DecodeUserRecord(bytes.data()));
  }
  Start(users);

  for (const DuplicateKind kind : {kPasswordKind, kBirthDateKind, kPhoneKind}) {
    const auto field = [&](const UserRecord& u) {
      return kind == kPasswordKind ? u.password.Text() : kind == kBirthDateKind ? u.birthDate.Text() : u.phoneNumber.Text();
    };
    std::vector<Pair> expected;
    for (std::size_t i = 0; i + 1 < users.size(); ++i) {
      for (std::size_t j = i + 1; j < users.size(); ++j) {
        if (field(users[i]) == field(users[j])) expected.emplace_back(static_cast<int>(i + 1), static_cast<int>(j + 1));
      }
    }
    ASSERT_GT(expected.size(), 20u);
    const std::size_t readsBefore = log.AtKeys().size();
    const std::size_t shownBefore = PairsShown().size();
    for (std::size_t k = 0; k <= expected.size(); ++k) Type("z");
    FindDuplicates(E(), kind);
    EXPECT_EQ(f.backend.KeysLeft(), 0u);
    std::vector<Pair> shown = PairsShown();
    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(shownBefore));
    EXPECT_EQ(shown, expected) << "kind " << kind;
    EXPECT_EQ(log.AtKeys().size() - readsBefore, expected.size() + 1);
  }
}

// More records than one block of keys, with pairs within and across the blocks, and equal
// texts whose length bytes run past the field (read as the field's width) while the bytes
// behind the field differ: the pairs are those of comparing the texts.
TEST_F(Duplicates, KeysOfSeveralBlocksAndOverlongLengthsPairAsTheirTextsDo) {
  constexpr int kUsers = 2000;
  std::vector<UserRecord> users;
  for (int n = 0; n < kUsers; ++n) {
    UserRecord u = MakeUser("User " + std::to_string(n));
    u.password.Assign("P" + std::to_string(n));
    u.birthDate.Assign("B" + std::to_string(n));
    u.phoneNumber.Assign("T" + std::to_string(n));
    users.push_back(u);
  }
  for (const int n : {3, 900, 1999}) users[n].phoneNumber.Assign("515-555-0000");
  for (const int n : {10, 1500}) users[n].password.Assign("SAME");
  for (const int n : {831, 832, 1663, 1664}) users[n].birthDate.Assign("01-01-60");
  // Full-width texts with length bytes beyond the field, and the bytes of the next field
  // differing.
  const auto overlong = [](auto& field, const std::string& text, std::uint8_t length) {
    field.Assign(text);
    field.length = length;
  };
  overlong(users[200].password, "ABCDEFGHIJKLMN", 15);
  overlong(users[1201].password, "ABCDEFGHIJKLMN", 255);
  users[200].lastTimeOn.Assign("1-1-90");
  overlong(users[300].phoneNumber, "123456789012", 13);
  overlong(users[1301].phoneNumber, "123456789012", 200);
  users[300].birthDate.Assign("1-1-60");
  overlong(users[400].birthDate, "12-31-59", 9);
  overlong(users[1401].birthDate, "12-31-59", 100);
  users[400].securityLevel = 99;
  Start(users);

  for (const DuplicateKind kind : {kPasswordKind, kBirthDateKind, kPhoneKind}) {
    SCOPED_TRACE(kind);
    const auto text = [&](const UserRecord& u) {
      return kind == kPasswordKind ? u.password.Text() : kind == kBirthDateKind ? u.birthDate.Text() : u.phoneNumber.Text();
    };
    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    for (std::int32_t i = 0; i < kUsers; ++i) {
      for (std::int32_t j = i + 1; j < kUsers; ++j) {
        if (text(users[static_cast<std::size_t>(i)]) == text(users[static_cast<std::size_t>(j)])) expected.emplace_back(i, j);
      }
    }
    ASSERT_GE(expected.size(), 2u);
    P().userFile.Seek(0);
    const KeyTable table = ReadDuplicateKeys(P(), KeyFieldOf(kind), [](std::int32_t) { return true; });
    ASSERT_EQ(table.numbers.size(), static_cast<std::size_t>(kUsers));
    std::vector<std::pair<std::int32_t, std::int32_t>> found;
    EqualPairs(table).ForEach([&](std::int32_t i, std::int32_t j) {
      found.emplace_back(i, j);
      return true;
    });
    EXPECT_EQ(found, expected);
  }
}

// The numbering grown from nothing and the pairs of a large table, against a double loop.
TEST(DuplicateKeyTable, NumbersAndPairsAgreeWithComparingEveryPair) {
  std::mt19937 random(7);
  for (const int distinctValues : {1, 3, 50, 5000}) {
    std::vector<DuplicateKey> keys;
    for (int n = 0; n < 1200; ++n) {
      DuplicateKey key;
      key.words = {static_cast<std::uint64_t>(random() % static_cast<unsigned>(distinctValues)) * 0x0101010101010101ULL,
                   static_cast<std::uint64_t>(n % 2)};
      keys.push_back(key);
    }
    KeyNumbering numbering;  // no size given: it grows as the keys come
    KeyTable table;
    for (const DuplicateKey& key : keys) table.numbers.push_back(numbering.NumberOf(key));
    table.distinct = numbering.Distinct();

    std::vector<std::pair<std::int32_t, std::int32_t>> expected;
    int numberedWrongly = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      for (std::size_t j = i + 1; j < keys.size(); ++j) {
        numberedWrongly += (keys[i] == keys[j]) != (table.numbers[i] == table.numbers[j]) ? 1 : 0;
        if (keys[i] == keys[j]) expected.emplace_back(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
      }
    }
    EXPECT_EQ(numberedWrongly, 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> found;
    EXPECT_TRUE(EqualPairs(table).ForEach([&](std::int32_t i, std::int32_t j) {
      found.emplace_back(i, j);
      return true;
    }));
    EXPECT_EQ(found, expected) << distinctValues << " values";
  }
}

}  // namespace
}  // namespace tb
