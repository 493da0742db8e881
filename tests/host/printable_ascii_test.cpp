#include <gtest/gtest.h>

#include <string>

#include "host/cp437.h"

namespace tb::host {
namespace {

// One byte that is not plain, or one of the two exceptions, found wherever it stands in a
// text of any length, also in the eight-byte steps; every printable byte is plain.
TEST(AllPrintableAscii, FindsTheOneByteThatIsNotWherever) {
  for (std::size_t length = 1; length <= 20; ++length) {
    EXPECT_TRUE(AllPrintableAscii(std::string(length, ' ')));
    EXPECT_TRUE(AllPrintableAscii(std::string(length, '~'), '"', '\\'));
    for (std::size_t at = 0; at < length; ++at) {
      for (const unsigned char odd : {0, 1, 31, 127, 128, 255}) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(odd);
        EXPECT_FALSE(AllPrintableAscii(text)) << int{odd} << " at " << at << " of " << length;
      }
      for (const char except : {'"', '\\'}) {
        std::string text(length, 'a');
        text[at] = except;
        EXPECT_TRUE(AllPrintableAscii(text)) << except;
        EXPECT_FALSE(AllPrintableAscii(text, '"', '\\')) << except << " at " << at << " of " << length;
      }
    }
  }
  EXPECT_TRUE(AllPrintableAscii(""));
}

}  // namespace
}  // namespace tb::host
