#include "converter/command_line.h"

#include <algorithm>

namespace tb::converter {

ConverterNames SplitCommandLine(const std::vector<std::string>& arguments) {
  ConverterNames names;
  if (arguments.empty()) return names;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (i > 0) names.input += ' ';
    names.input += arguments[i];
  }
  names.output = arguments.back();
  // The leading blanks of the command text belong to whichever name comes first.
  std::string& first = arguments.size() > 1 ? names.input : names.output;
  first.erase(0, std::min(first.find_first_not_of(' '), first.size()));
  return names;
}

}  // namespace tb::converter
