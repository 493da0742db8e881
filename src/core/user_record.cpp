#include "core/user_record.h"

#include <algorithm>

namespace tb {
namespace {

// Field-by-field readers and writers over a record's bytes, little-endian as the BBS
// (an x86 program) stores them.
class Reader {
 public:
  explicit Reader(const std::uint8_t* bytes) : at_(bytes) {}
  std::uint8_t Byte() { return *at_++; }
  std::int16_t Int16() {
    std::uint16_t v = static_cast<std::uint16_t>(at_[0] | (at_[1] << 8));
    at_ += 2;
    return static_cast<std::int16_t>(v);
  }
  std::int32_t Int32() {
    std::uint32_t v = static_cast<std::uint32_t>(at_[0]) | (static_cast<std::uint32_t>(at_[1]) << 8) |
                      (static_cast<std::uint32_t>(at_[2]) << 16) |
                      (static_cast<std::uint32_t>(at_[3]) << 24);
    at_ += 4;
    return static_cast<std::int32_t>(v);
  }
  template <std::size_t N>
  void Bytes(std::array<std::uint8_t, N>& out) {
    std::copy(at_, at_ + N, out.begin());
    at_ += N;
  }
  template <std::size_t N>
  void String(StringField<N>& field) {
    field.length = Byte();
    Bytes(field.bytes);
  }

 private:
  const std::uint8_t* at_;
};

class Writer {
 public:
  explicit Writer(std::uint8_t* bytes) : at_(bytes) {}
  void Byte(std::uint8_t v) { *at_++ = v; }
  void Int16(std::int16_t value) {
    auto v = static_cast<std::uint16_t>(value);
    *at_++ = static_cast<std::uint8_t>(v & 0xFF);
    *at_++ = static_cast<std::uint8_t>(v >> 8);
  }
  void Int32(std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) *at_++ = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
  }
  template <std::size_t N>
  void Bytes(const std::array<std::uint8_t, N>& in) {
    at_ = std::copy(in.begin(), in.end(), at_);
  }
  template <std::size_t N>
  void String(const StringField<N>& field) {
    Byte(field.length);
    Bytes(field.bytes);
  }

 private:
  std::uint8_t* at_;
};

}  // namespace

StringField<30> DecodeUserRecordName(const std::uint8_t* bytes) {
  StringField<30> name;
  Reader in(bytes);
  in.String(name);
  return name;
}

UserRecord DecodeUserRecord(const std::uint8_t* bytes) {
  UserRecord r;
  Reader in(bytes);
  in.String(r.userName);
  in.String(r.cityState);
  in.String(r.password);
  in.String(r.lastTimeOn);
  in.String(r.phoneNumber);
  in.String(r.birthDate);
  r.securityLevel = in.Int16();
  r.uploads = in.Int32();
  r.downloads = in.Int32();
  r.kUploaded = in.Int32();
  r.kDownloaded = in.Int32();
  r.timesOn = in.Int16();
  r.timeLeft = in.Int16();
  r.msgConference = in.Int16();
  r.lastFileArea = in.Int16();
  r.defaultProtocol = in.Int16();
  r.optionFlags = in.Byte();
  in.String(r.originalLogOn);
  r.subscriptionDate = in.Int32();
  in.Bytes(r.reservedA);
  r.reservedB = in.Byte();
  r.scrollBack = in.Byte();
  r.expertMode = in.Byte();
  r.lockedOut = in.Byte();
  r.deleted = in.Byte();
  r.lineLength = in.Byte();
  r.pageLength = in.Byte();
  r.timesOnToday = in.Byte();
  r.reservedC = in.Byte();
  r.downloadsToday = in.Byte();
  r.ansiColor = in.Byte();
  in.Bytes(r.reservedD);
  r.bytesToday = in.Int32();
  in.String(r.fileCheckDate);
  in.Bytes(r.reservedE);
  return r;
}

void EncodeUserRecord(const UserRecord& r, std::uint8_t* bytes) {
  Writer out(bytes);
  out.String(r.userName);
  out.String(r.cityState);
  out.String(r.password);
  out.String(r.lastTimeOn);
  out.String(r.phoneNumber);
  out.String(r.birthDate);
  out.Int16(r.securityLevel);
  out.Int32(r.uploads);
  out.Int32(r.downloads);
  out.Int32(r.kUploaded);
  out.Int32(r.kDownloaded);
  out.Int16(r.timesOn);
  out.Int16(r.timeLeft);
  out.Int16(r.msgConference);
  out.Int16(r.lastFileArea);
  out.Int16(r.defaultProtocol);
  out.Byte(r.optionFlags);
  out.String(r.originalLogOn);
  out.Int32(r.subscriptionDate);
  out.Bytes(r.reservedA);
  out.Byte(r.reservedB);
  out.Byte(r.scrollBack);
  out.Byte(r.expertMode);
  out.Byte(r.lockedOut);
  out.Byte(r.deleted);
  out.Byte(r.lineLength);
  out.Byte(r.pageLength);
  out.Byte(r.timesOnToday);
  out.Byte(r.reservedC);
  out.Byte(r.downloadsToday);
  out.Byte(r.ansiColor);
  out.Bytes(r.reservedD);
  out.Int32(r.bytesToday);
  out.String(r.fileCheckDate);
  out.Bytes(r.reservedE);
}

PointerRecord DecodePointerRecord(const std::uint8_t* bytes) {
  PointerRecord r;
  Reader in(bytes);
  in.String(r.userName);
  return r;
}

void EncodePointerRecord(const PointerRecord& r, std::uint8_t* bytes) {
  Writer out(bytes);
  out.String(r.userName);
}

LastMessageRecord DecodeLastMessageRecord(const std::uint8_t* bytes) {
  LastMessageRecord r;
  Reader in(bytes);
  in.String(r.userName);
  for (auto& entry : r.lastMessage) entry = in.Int32();
  r.lastMessageFlag = in.Byte();
  in.Bytes(r.reserved);
  return r;
}

void EncodeLastMessageRecord(const LastMessageRecord& r, std::uint8_t* bytes) {
  Writer out(bytes);
  out.String(r.userName);
  for (auto entry : r.lastMessage) out.Int32(entry);
  out.Byte(r.lastMessageFlag);
  out.Bytes(r.reserved);
}

}  // namespace tb
