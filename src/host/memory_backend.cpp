/*
 * Queues scripted keys in keys_ and holds later groups back in later_, from which only ReadKey
 * moves them across, one group at a time.
 */
#include "host/memory_backend.h"

#include <utility>

namespace tb::host {

void MemoryBackend::Type(std::string_view characters) {
  // Read as unsigned char, bytes from 128 on stay positive codes.
  for (unsigned char c : characters) keys_.push_back(c);
}

void MemoryBackend::TypeCodes(std::initializer_list<int> codes) {
  for (int c : codes) keys_.push_back(c & 0xFF);
}

void MemoryBackend::TypeExtended(int scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode & 0xFF);
}

void MemoryBackend::Later(std::string_view characters) {
  std::deque<int> group;
  for (unsigned char c : characters) group.push_back(c);
  later_.push_back(std::move(group));
}

// One group holds both codes, so the 0 is not released without its scan code.
void MemoryBackend::LaterExtended(int scanCode) { later_.push_back({0, scanCode & 0xFF}); }

std::size_t MemoryBackend::KeysLeft() const {
  std::size_t n = keys_.size();
  for (const auto& group : later_) n += group.size();
  return n;
}

void MemoryBackend::WritePlain(std::string_view cp437) { plain_.append(cp437); }

void MemoryBackend::Present(const ScreenGrid& grid) {
  presented_ = grid;
  ++presents_;
}

int MemoryBackend::ReadKey() {
  // Loops because Later with empty text queues an empty group, which is skipped here.
  while (keys_.empty() && !later_.empty()) {
    keys_ = std::move(later_.front());
    later_.pop_front();
  }
  if (keys_.empty()) throw KeyScriptExhausted();
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace tb::host
