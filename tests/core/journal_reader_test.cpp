// The journal read a block at a time: forwards and from the end back, every line with its
// offset whatever block boundary it straddles, and a last line without its break said.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/journal_reader.h"
#include "support/program_fixture.h"

namespace tb::test {
namespace {

struct Line {
  std::string text;
  std::uint64_t offset;
  bool cut;
  bool operator==(const Line&) const = default;
};

void PrintTo(const Line& line, std::ostream* os) {
  *os << line.offset << ":" << line.text.size() << " bytes" << (line.cut ? " cut" : "");
}

// The lines of text as a reader must see them: split at each line break, the piece after the
// last one a line cut short unless it is empty.
std::vector<Line> Expected(const std::string& text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back({text.substr(at, end - at), at, false});
  }
  if (at < text.size()) lines.push_back({text.substr(at), at, true});
  return lines;
}

struct ReaderFixture {
  TempDir dir;
  host::PosixFileSystem fs;
  std::string Path() const { return dir.File("TBUSERS.JNL"); }
  void Write(const std::string& text) const { std::ofstream(Path(), std::ios::binary) << text; }
  std::vector<Line> Read(bool backward, std::uint64_t from = 0, std::uint64_t to = UINT64_MAX) {
    std::vector<Line> lines;
    JournalReader reader(fs, Path());
    const auto take = [&](const JournalLine& line) {
      lines.push_back({std::string(line.text), line.offset, line.cut});
      return true;
    };
    EXPECT_EQ(backward ? reader.Backward(take) : reader.Forward(take, from, to), 0);
    return lines;
  }
};

TEST(JournalReader, EveryLineForwardsAndBackwardsAcrossBlockBoundaries) {
  const std::size_t block = 1 << 20;
  std::string many;  // short lines, so block boundaries fall mid-line and between lines
  for (int i = 0; many.size() < 3 * block; ++i) many += "{\"id\":" + std::to_string(i) + std::string(i % 97, 'x') + "}\n";
  const struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"one line break", "\n"},
      {"two lines", "a\nbc\n"},
      {"last line cut", "a\nbc"},
      {"only a cut line", "abc"},
      {"empty lines among them", "\n\na\n\n"},
      {"a line longer than a block", "a\n" + std::string(block + 5, 'y') + "\nb\n"},
      {"a cut line longer than a block", "a\n" + std::string(2 * block + 3, 'z')},
      {"a line break at a block's first byte", std::string(block - 1, 'q') + "\n" + "r\n"},
      {"many lines", many},
      {"many lines, the last cut", many + "{\"id\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReaderFixture f;
    f.Write(c.text);
    const std::vector<Line> expected = Expected(c.text);
    EXPECT_EQ(f.Read(false), expected);
    const std::vector<Line> backward = f.Read(true);
    EXPECT_EQ(std::vector<Line>(backward.rbegin(), backward.rend()), expected);
  }
}

TEST(JournalReader, ForwardFromALineUpToAnother) {
  ReaderFixture f;
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + "\n";
  f.Write(text);
  const std::vector<Line> all = Expected(text);
  // From line 1000 up to (not with) line 150000: the first and the last block both partial.
  const std::vector<Line> some = f.Read(false, all[1000].offset, all[150000].offset);
  EXPECT_EQ(some, std::vector<Line>(all.begin() + 1000, all.begin() + 150000));
  EXPECT_EQ(f.Read(false, all[5].offset, all[5].offset + 1), std::vector<Line>{all[5]});
}

TEST(JournalReader, StopsWhenTheVisitSaysSoAndTellsWhyAJournalCannotBeRead) {
  ReaderFixture f;
  f.Write("a\nb\nc\n");
  for (const bool backward : {false, true}) {
    JournalReader reader(f.fs, f.Path());
    int visited = 0;
    const auto once = [&](const JournalLine&) { return ++visited < 1; };
    EXPECT_EQ(backward ? reader.Backward(once) : reader.Forward(once), 0);
    EXPECT_EQ(visited, 1);
  }
  // No journal is an empty one; a symbolic link is not read through.
  ReaderFixture none;
  EXPECT_TRUE(none.Read(false).empty());
  EXPECT_TRUE(none.Read(true).empty());
  ASSERT_EQ(symlink(f.Path().c_str(), none.Path().c_str()), 0);
  JournalReader linked(none.fs, none.Path());
  EXPECT_EQ(linked.Error(), ELOOP);
  EXPECT_EQ(linked.Forward([](const JournalLine&) { return true; }), ELOOP);
}

}  // namespace
}  // namespace tb::test
