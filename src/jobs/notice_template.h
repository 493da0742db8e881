#pragma once
// The notice text that a template's bytes (SAMNOTE.BBS or .CLR) give.
#include <string>
#include <string_view>

namespace tb {

// Line by line, each line cut to 255 characters and ended by CR LF, up to the end of the bytes
// or their first 1Ah. CR LF, LF and a lone CR end a line.
std::string TemplateNotice(std::string_view bytes);

}  // namespace tb
