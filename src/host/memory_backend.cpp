#include "host/memory_backend.h"

namespace tb::host {

void MemoryBackend::Type(std::string_view characters) {
  for (unsigned char c : characters) keys_.push_back(c);
}

void MemoryBackend::TypeCodes(std::initializer_list<int> codes) {
  for (int c : codes) keys_.push_back(c & 0xFF);
}

void MemoryBackend::TypeExtended(int scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode & 0xFF);
}

void MemoryBackend::WritePlain(std::string_view cp437) { plain_.append(cp437); }

void MemoryBackend::Present(const ScreenGrid& grid) {
  presented_ = grid;
  ++presents_;
}

int MemoryBackend::ReadKey() {
  if (keys_.empty()) throw KeyScriptExhausted();
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace tb::host
