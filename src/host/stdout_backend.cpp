#include "host/stdout_backend.h"

#include "host/cp437.h"
#include "host/descriptor_output.h"

namespace tb::host {

std::string PlainJobText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (byte) {
      case 13:
        break;
      case 7:
      case 8:
      case 10:
        out.push_back(c);
        break;
      default:
        AppendCp437AsUtf8(out, byte);
    }
  }
  return out;
}

void StdoutBackend::WriteAll(const std::string& bytes) {
  // A closed or full output must not stop the job: its files are what counts.
  (void)WriteAllTo(fd_, bytes);
}

void StdoutBackend::WritePlain(std::string_view cp437) { WriteAll(PlainJobText(cp437)); }

void StdoutBackend::Bell() { WriteAll("\a"); }

}  // namespace tb::host
