/*
 * Turns the raw bytes of the three record types into structs and back. For the user record, one
 * list pairs each member with its table entry; decoding and encoding walk it and set a fresh
 * cursor at each field's offset, and a compile-time check ties the list to the table. The two
 * smaller records are read and written with one running cursor, so there the order of calls is the
 * layout. No buffer length is passed: the caller must supply a full record.
 */
#include "core/user_record.h"

#include <algorithm>
#include <type_traits>

namespace tb {
namespace {

// Field-by-field readers and writers over a record's bytes, little-endian as the BBS
// (an x86 program) stores them.
class Reader {
 public:
  explicit Reader(const std::uint8_t* bytes) : at_(bytes) {}
  std::uint8_t Byte() { return *at_++; }
  std::int16_t Int16() {
    // Bytes FE FF give 0xFFFE here, which the cast below turns into -2.
    std::uint16_t v = static_cast<std::uint16_t>(at_[0] | (at_[1] << 8));
    at_ += 2;
    return static_cast<std::int16_t>(v);
  }
  std::int32_t Int32() {
    // Each byte is widened before its shift, which keeps the value unsigned until the last cast:
    // 00 00 21 00 gives 0x00210000.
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
    // The length is kept as found, even above N, and all N bytes are copied whatever it says.
    // StringField::View does the limiting, so encoding can give back the same bytes.
    field.length = Byte();
    Bytes(field.bytes);
  }
  // Whatever a member of UserRecord holds, read by its type.
  void Value(std::uint8_t& v) { v = Byte(); }
  void Value(std::int16_t& v) { v = Int16(); }
  void Value(std::int32_t& v) { v = Int32(); }
  template <std::size_t N>
  void Value(std::array<std::uint8_t, N>& v) { Bytes(v); }
  template <std::size_t N>
  void Value(StringField<N>& v) { String(v); }

 private:
  const std::uint8_t* at_;
};

// The mirror of Reader: each call must put out as many bytes, in the same order, as its
// counterpart takes in.
class Writer {
 public:
  explicit Writer(std::uint8_t* bytes) : at_(bytes) {}
  void Byte(std::uint8_t v) { *at_++ = v; }
  void Int16(std::int16_t value) {
    // Unsigned, so that the shift brings in zeros: -2 becomes 0xFFFE and is stored as FE FF.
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
    // std::copy returns the place behind the last byte written, which is the new cursor.
    at_ = std::copy(in.begin(), in.end(), at_);
  }
  template <std::size_t N>
  void String(const StringField<N>& field) {
    Byte(field.length);
    Bytes(field.bytes);
  }
  void Value(std::uint8_t v) { Byte(v); }
  void Value(std::int16_t v) { Int16(v); }
  void Value(std::int32_t v) { Int32(v); }
  template <std::size_t N>
  void Value(const std::array<std::uint8_t, N>& v) { Bytes(v); }
  template <std::size_t N>
  void Value(const StringField<N>& v) { String(v); }

 private:
  std::uint8_t* at_;
};

// Each member of UserRecord with its field of the table, in record order: the one list that
// decoding and encoding both walk.
template <typename Record, typename Visit>
constexpr void ForEachMember(Record& r, Visit&& visit) {
  namespace f = user_field;
  // Record is deduced as const for encoding and as non-const for decoding, so one list serves
  // both.
  visit(f::kUserName, r.userName);
  visit(f::kCityState, r.cityState);
  visit(f::kPassword, r.password);
  visit(f::kLastTimeOn, r.lastTimeOn);
  visit(f::kPhoneNumber, r.phoneNumber);
  visit(f::kBirthDate, r.birthDate);
  visit(f::kSecurityLevel, r.securityLevel);
  visit(f::kUploads, r.uploads);
  visit(f::kDownloads, r.downloads);
  visit(f::kKUploaded, r.kUploaded);
  visit(f::kKDownloaded, r.kDownloaded);
  visit(f::kTimesOn, r.timesOn);
  visit(f::kTimeLeft, r.timeLeft);
  visit(f::kMsgConference, r.msgConference);
  visit(f::kLastFileArea, r.lastFileArea);
  visit(f::kDefaultProtocol, r.defaultProtocol);
  visit(f::kOptionFlags, r.optionFlags);
  visit(f::kOriginalLogOn, r.originalLogOn);
  visit(f::kSubscriptionDate, r.subscriptionDate);
  visit(f::kReservedA, r.reservedA);
  visit(f::kReservedB, r.reservedB);
  visit(f::kScrollBack, r.scrollBack);
  visit(f::kExpertMode, r.expertMode);
  visit(f::kLockedOut, r.lockedOut);
  visit(f::kDeleted, r.deleted);
  visit(f::kLineLength, r.lineLength);
  visit(f::kPageLength, r.pageLength);
  visit(f::kTimesOnToday, r.timesOnToday);
  visit(f::kReservedC, r.reservedC);
  visit(f::kDownloadsToday, r.downloadsToday);
  visit(f::kAnsiColor, r.ansiColor);
  visit(f::kReservedD, r.reservedD);
  visit(f::kBytesToday, r.bytesToday);
  visit(f::kFileCheckDate, r.fileCheckDate);
  visit(f::kReservedE, r.reservedE);
}

// The bytes a member takes in the record.
template <typename T>
struct StoredWidth {
  static constexpr std::size_t value = sizeof(T);  // the numbers and bytes
};
template <std::size_t N>
struct StoredWidth<StringField<N>> {
  // The length byte counts too: StringField<30> takes 31 bytes, the width of userName in the
  // table.
  static constexpr std::size_t value = N + 1;
};
template <std::size_t N>
struct StoredWidth<std::array<std::uint8_t, N>> {
  static constexpr std::size_t value = N;
};

// The members name every field of the table once, in its order, each of the field's width.
constexpr bool MembersFollowTheTable() {
  // The record only lends its members' types; their values are not looked at.
  UserRecord r;
  std::size_t next = 0;
  bool ok = true;
  ForEachMember(r, [&](const UserField& field, auto& member) {
    // The bound is tested before the index, so a list longer than the table yields false instead
    // of reading past its end. Comparing addresses demands the very entry: two visits in the wrong
    // order fail even when their widths are equal.
    ok = ok && next < kUserRecordFields.size() && &field == &kUserRecordFields[next] &&
         field.width == StoredWidth<std::remove_cvref_t<decltype(member)>>::value;
    ++next;
  });
  // The count catches a list that is too short: a field added to the table without a visit stops
  // the build.
  return ok && next == kUserRecordFields.size();
}
static_assert(MembersFollowTheTable());

}  // namespace

// The argument is the start of the record, not of the name; the field's offset is added here.
StringField<30> DecodeUserRecordName(const std::uint8_t* bytes) {
  StringField<30> name;
  Reader in(bytes + user_field::kUserName.offset);
  in.String(name);
  return name;
}

UserRecord DecodeUserRecord(const std::uint8_t* bytes) {
  UserRecord r;
  // The offset, not the order of visits, decides where a member is read, and its type decides how:
  // securityLevel, an int16_t, comes from bytes 114 and 115.
  ForEachMember(r, [bytes](const UserField& field, auto& member) { Reader(bytes + field.offset).Value(member); });
  return r;
}

void EncodeUserRecord(const UserRecord& r, std::uint8_t* bytes) {
  // The table covers the record without gaps, so all 315 bytes of the buffer are overwritten.
  ForEachMember(r, [bytes](const UserField& field, const auto& member) { Writer(bytes + field.offset).Value(member); });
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
  // 40 entries of 4 bytes move the cursor from 31 to 191, where the flag lies; the 64 reserved
  // bytes then end at 256.
  for (auto& entry : r.lastMessage) entry = in.Int32();
  r.lastMessageFlag = in.Byte();
  in.Bytes(r.reserved);
  return r;
}

void EncodeLastMessageRecord(const LastMessageRecord& r, std::uint8_t* bytes) {
  Writer out(bytes);
  // Must follow the order of DecodeLastMessageRecord, since each write starts where the one before
  // ended.
  out.String(r.userName);
  for (auto entry : r.lastMessage) out.Int32(entry);
  out.Byte(r.lastMessageFlag);
  out.Bytes(r.reserved);
}

}  // namespace tb
