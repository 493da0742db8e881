/*
 * Runs lists of old names and new users through KeptLastMessages and compares which old record
 * each user is given. Kept writes the old names to a file, loads it and calls Take for the users
 * in number order; the order matters, because a record once taken is not given to a later user.
 */
#include "core/kept_last_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/user_record.h"
#include "support/program_fixture.h"

namespace tb {
namespace {

// Which old record each user gets, for an old file of these names: the old number, or -1 for
// the empty record.
std::vector<int> Kept(const std::vector<std::string>& oldNames, const std::vector<std::string>& users) {
  test::TempDir dir;
  std::vector<std::uint8_t> bytes(oldNames.size() * kLastMessageRecordSize);
  for (std::size_t i = 0; i < oldNames.size(); ++i) {
    LastMessageRecord message;
    message.userName.Assign(oldNames[i]);
    message.lastMessage[0] = static_cast<std::int32_t>(i);  // tells the old records apart
    EncodeLastMessageRecord(message, &bytes[i * kLastMessageRecordSize]);
  }
  test::WriteFileBytes(dir.File("OLD.MSG"), bytes);
  host::PosixFileSystem fs;
  int error = 0;
  std::unique_ptr<host::File> old = fs.Open(dir.File("OLD.MSG"), host::OpenMode::ReadOnly, error);
  KeptLastMessages kept;
  EXPECT_EQ(kept.Load(*old), 0);
  std::vector<int> result;
  for (std::size_t n = 0; n < users.size(); ++n) {
    LastMessageRecordBytes record{};
    int readError = 0;
    // False with readError still 0 means that no record is left for this name; a failed read would
    // set the error.
    if (!kept.Take(static_cast<std::int32_t>(n), users[n], record.data(), readError)) {
      EXPECT_EQ(readError, 0);
      result.push_back(-1);
      continue;
    }
    const LastMessageRecord message = DecodeLastMessageRecord(record.data());
    EXPECT_EQ(message.userName.Text(), users[n]);
    result.push_back(message.lastMessage[0]);
  }
  return result;
}

TEST(KeptLastMessages, EachUserGetsTheRecordOfTheNameAtTheOwnNumberFirstThenTheFirstFreeOne) {
  struct Case {
    const char* what;
    std::vector<std::string> oldNames, users;
    std::vector<int> kept;
  };
  // In the case of a name twice, user 1 finds Q at its own number and takes the first free X,
  // record 0, while user 2 finds X at its own number 2. In the case of a number already taken,
  // user 0 takes record 1, which leaves nothing for user 1.
  const Case cases[] = {
      {"in step", {"A", "B", "C"}, {"A", "B", "C"}, {0, 1, 2}},
      {"one missing in the middle", {"A", "B", "D", "E"}, {"A", "B", "C", "D", "E"}, {0, 1, -1, 2, 3}},
      {"one too many", {"A", "X", "B", "C"}, {"A", "B", "C"}, {0, 2, 3}},
      {"a name twice: own number, then the first left", {"X", "Q", "X"}, {"Y", "X", "X"}, {-1, 0, 2}},
      {"own number before an earlier one of the name", {"X", "X"}, {"Q", "X"}, {-1, 1}},
      {"own number taken by an earlier user", {"Z", "X"}, {"X", "X"}, {1, -1}},
      {"names are exact", {"ann one"}, {"Ann One"}, {-1}},
      {"empty old file", {}, {"A"}, {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Kept(c.oldNames, c.users), c.kept);
  }
}

}  // namespace
}  // namespace tb
