// The notice a template of any bytes gives: whole CR LF lines of at most 255 characters, no
// end-of-file mark and nothing read past it; a notice read as a template again stays the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "jobs/notice_template.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string notice = tb::TemplateNotice(bytes);
  if (notice.find('\x1a') != std::string::npos) std::abort();
  std::size_t at = 0;
  while (at < notice.size()) {
    const std::size_t end = notice.find("\r\n", at);
    if (end == std::string::npos) std::abort();  // a cut line
    const std::string_view line(notice.data() + at, end - at);
    if (line.size() > 255 || line.find_first_of("\r\n") != std::string_view::npos) std::abort();
    at = end + 2;
  }
  // Nothing behind the first 1Ah counts.
  const std::size_t mark = bytes.find('\x1a');
  if (mark != std::string_view::npos && tb::TemplateNotice(bytes.substr(0, mark)) != notice) std::abort();
  if (tb::TemplateNotice(notice) != notice) std::abort();
  return 0;
}
