/*
 * Turns a template's bytes into notice text in one pass, copying each line shortened and with a
 * uniform ending.
 */
#include "jobs/notice_template.h"

#include <algorithm>
#include <cstddef>

namespace tb {
namespace {

constexpr std::size_t kTemplateLineLength = 255;
constexpr char kEndOfFile = '\x1a';

}  // namespace

std::string TemplateNotice(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kEndOfFile));
  std::string text;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = bytes.size();
    text.append(bytes.substr(at, std::min(end - at, kTemplateLineLength)));
    text.append("\r\n");
    at = end;
    // Only CR followed by LF counts as one ending, so LF CR gives an extra empty line.
    if (at < bytes.size()) at += bytes.compare(at, 2, "\r\n") == 0 ? 2 : 1;
  }
  return text;
}

}  // namespace tb
