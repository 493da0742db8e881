// The key decoder on whatever a terminal (or a line noise) sends: never a crash, only DOS codes,
// and how the bytes were cut into reads changes nothing; a stream of real keys cut anywhere
// gives exactly those keys, so no byte of a sequence is ever taken as a key of its own.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/key_decoder.h"

namespace {

struct Key {
  const char* bytes;
  std::vector<int> codes;
};

// Keys as terminals send them. No lone Esc (it is known only by the pause behind it) and no LF
// (right after a CR it is the same Enter).
const std::vector<Key>& Keys() {
  static const std::vector<Key> keys = {
      {"a", {'a'}},
      {"Q", {'Q'}},
      {"\r", {13}},
      {"\x7f", {8}},
      {"\x1bOP", {0, 59}},
      {"\x1b[15~", {0, 63}},
      {"\x1b[24~", {0, 134}},
      {"\x1b[1;5P", {0, 94}},
      {"\x1b[1;3Q", {0, 105}},
      {"\x1b[A", {0, 72}},
      {"\x1bOB", {0, 80}},
      {"\x1b[1;5D", {0, 115}},
      {"\x1b[6~", {0, 81}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[12^", {0, 95}},
      {"\x1b\x1b[11~", {0, 104}},
      {"\x1b[[A", {0, 59}},
      {"\x1bq", {0, 16}},
      {"\x1b" "1", {0, 120}},
      {"\x1b[23;5~", {0, 137}},
      {"\x1bOM", {13}},
      {"\xc3\xbc", {0x81}},
      {"\x1b[<0;12;5M", {}},
      {"\x1b[M !!", {}},
      {"\x1b[I", {}},
  };
  return keys;
}

std::vector<int> Drain(tb::host::KeyDecoder& decoder) {
  std::vector<int> codes;
  while (decoder.HasCode()) {
    const int code = decoder.Next();
    if (code < 0 || code > 255) std::abort();
    codes.push_back(code);
  }
  return codes;
}

// Feeds bytes in reads of the lengths the input gives (1 to 16 bytes).
void FeedInPieces(tb::host::KeyDecoder& decoder, const std::string& bytes, FuzzedDataProvider& input,
                  std::vector<int>& codes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t n = input.ConsumeIntegralInRange<std::size_t>(1, 16);
    decoder.Feed(std::string_view(bytes).substr(at, n));
    at += n;
    const std::vector<int> got = Drain(decoder);
    codes.insert(codes.end(), got.begin(), got.end());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    // Any bytes: one read or many, the same codes.
    const std::string bytes = input.ConsumeRandomLengthString(512);
    tb::host::KeyDecoder whole;
    whole.Feed(bytes);
    whole.Timeout();
    const std::vector<int> expected = Drain(whole);
    if (whole.Incomplete()) std::abort();

    tb::host::KeyDecoder pieces;
    std::vector<int> codes;
    FeedInPieces(pieces, bytes, input, codes);
    pieces.Timeout();
    const std::vector<int> rest = Drain(pieces);
    codes.insert(codes.end(), rest.begin(), rest.end());
    if (codes != expected) std::abort();
    return 0;
  }
  // Real keys, each cut anywhere, with or without a pause behind it.
  tb::host::KeyDecoder decoder;
  std::vector<int> expected;
  std::vector<int> codes;
  const std::vector<Key>& keys = Keys();
  for (int i = 0; i < 64 && input.remaining_bytes() > 0; ++i) {
    const Key& key = keys[input.ConsumeIntegralInRange<std::size_t>(0, keys.size() - 1)];
    expected.insert(expected.end(), key.codes.begin(), key.codes.end());
    FeedInPieces(decoder, key.bytes, input, codes);
    if (decoder.Incomplete()) std::abort();  // every key is whole once its last byte is in
    if (input.ConsumeBool()) decoder.Timeout();
  }
  decoder.Timeout();
  const std::vector<int> rest = Drain(decoder);
  codes.insert(codes.end(), rest.begin(), rest.end());
  if (codes != expected) std::abort();
  return 0;
}
