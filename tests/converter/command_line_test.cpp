#include "converter/command_line.h"

#include <gtest/gtest.h>

namespace tb::converter {
namespace {

struct SplitCase {
  std::vector<std::string> arguments;
  std::string input;
  std::string output;
};

TEST(SplitCommandLine, LastArgumentIsTheOutputTheRestTheInput) {
  const SplitCase cases[] = {
      {{}, "", ""},
      {{"TBUSERS.TXT"}, "", "TBUSERS.TXT"},
      {{"TBUSERS.TXT", "USERS"}, "TBUSERS.TXT", "USERS"},
      // Three words: the first two with the blank between them are the input.
      {{"MY", "LIST.TXT", "USERS"}, "MY LIST.TXT", "USERS"},
      // A quoted name with blanks stays whole; names keep their case.
      {{"/bbs/my list.txt", "/pcb/Users"}, "/bbs/my list.txt", "/pcb/Users"},
      // A command text that ends with a blank: the output name is empty.
      {{"TBUSERS.TXT", ""}, "TBUSERS.TXT", ""},
      // Leading blanks of the command text are dropped.
      {{"  in.txt", "out"}, "in.txt", "out"},
      {{"   "}, "", ""},
  };
  for (const SplitCase& c : cases) {
    const ConverterNames names = SplitCommandLine(c.arguments);
    EXPECT_EQ(names.input, c.input) << testing::PrintToString(c.arguments);
    EXPECT_EQ(names.output, c.output) << testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace tb::converter
