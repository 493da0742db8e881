#pragma once
// tb2pcb's command line: the listing to read and the users file to write.
#include <string>
#include <vector>

namespace tb::converter {

struct ConverterNames {
  std::string input;   // the listing, TBUSERS.TXT
  std::string output;  // the PCBoard users file
};

// The command text is the arguments joined by single blanks, leading blanks removed. The
// output name is the last argument, the input name everything before it (so three plain
// words give the first two, blank and all, as the input), and a quoted name with blanks
// stays whole. Names keep their case: file names on this host distinguish it. Either name
// may come out empty, which asks for the syntax screen.
ConverterNames SplitCommandLine(const std::vector<std::string>& arguments);

}  // namespace tb::converter
