#include "converter/pcb_user_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tb::converter {

namespace {

class RecordWriter {
 public:
  explicit RecordWriter(std::uint8_t* bytes) : bytes_(bytes) {}
  void Text(std::string_view text, std::size_t width) {
    const std::size_t n = std::min(text.size(), width);
    if (n > 0) std::memcpy(bytes_ + offset_, text.data(), n);
    std::memset(bytes_ + offset_ + n, ' ', width - n);
    offset_ += width;
  }
  void Byte(std::uint8_t value) { bytes_[offset_++] = value; }
  void Word(std::uint16_t value) {
    Byte(static_cast<std::uint8_t>(value & 0xFF));
    Byte(static_cast<std::uint8_t>(value >> 8));
  }
  template <std::size_t N>
  void Bytes(const std::array<std::uint8_t, N>& values) {
    std::memcpy(bytes_ + offset_, values.data(), N);
    offset_ += N;
  }
  std::size_t Offset() const { return offset_; }

 private:
  std::uint8_t* bytes_;
  std::size_t offset_ = 0;
};

// The value of a decimal number with an optional sign and fraction, blanks around it
// allowed; nothing when the text is not such a number.
std::optional<double> DecimalValue(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  double scale = 1;
  bool digits = false;
  bool fraction = false;
  for (const char c : text) {
    if (c == '.' && !fraction) {
      fraction = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (fraction) {
        scale /= 10;
        value += (c - '0') * scale;
      } else {
        value = value * 10 + (c - '0');
      }
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::array<std::uint8_t, kPcbUserRecordSize> EncodePcbUserRecord(const PcbUserRecord& record) {
  std::array<std::uint8_t, kPcbUserRecordSize> bytes{};
  EncodePcbUserRecord(record, bytes.data());
  return bytes;
}

void EncodePcbUserRecord(const PcbUserRecord& record, std::uint8_t* bytes) {
  RecordWriter out(bytes);
  out.Text(record.userName, kPcbUserName.width);
  out.Text(record.cityState, kPcbCityState.width);
  out.Text(record.password, kPcbPassword.width);
  out.Text(record.dataPhone, kPcbDataPhone.width);
  out.Text(record.voicePhone, kPcbVoicePhone.width);
  out.Text(record.lastDateOn, 6);
  out.Text(record.lastTimeOn, 5);
  out.Byte(static_cast<std::uint8_t>(record.expertMode));
  out.Byte(static_cast<std::uint8_t>(record.protocol));
  out.Byte(record.flags);
  out.Text(record.lastDirectoryDate, 6);
  out.Byte(record.securityLevel);
  out.Word(record.timesOn);
  out.Byte(record.pageLength);
  out.Bytes(record.counters);
  out.Text(record.comments, 60);
  out.Word(record.elapsedTime);
  out.Text(record.expirationDate, 6);
  out.Byte(record.expiredSecurity);
  out.Byte(record.lastConference);
  for (const auto& flags : record.conferenceFlags) out.Bytes(flags);
  out.Bytes(record.messagePointers);
  out.Byte(static_cast<std::uint8_t>(record.deleteFlag));
  out.Bytes(record.lastMessageRead);
  out.Byte(record.recordVersion);
  out.Bytes(record.reserved);
}

std::string PcbUserName(std::string_view nameField) {
  std::string name(nameField.size() + 1, '\0');
  name.resize(PcbUserNameIn(nameField, name.data()).size());
  return name;
}

std::string_view PcbUserNameIn(std::string_view nameField, char* room) {
  // One pass back from the end: past the trailing blanks, then to the last comma.
  const char* field = nameField.data();
  std::size_t end = nameField.size();
  while (end > 0 && field[end - 1] == ' ') --end;
  std::size_t afterComma = end;
  while (afterComma > 0 && field[afterComma - 1] != ',') --afterComma;
  std::size_t first = 0;
  if (afterComma != 0) {
    // The character after the comma (the listing's blank) is skipped, then leading blanks.
    first = std::min(afterComma + 1, end);
  }
  while (first < end && field[first] == ' ') ++first;
  std::size_t n = end - first;
  std::copy_n(field + first, n, room);
  if (afterComma != 0) {
    room[n++] = ' ';
    std::copy_n(field, afterComma - 1, room + n);
    n += afterComma - 1;
  }
  return std::string_view(room, n);
}

std::optional<std::uint8_t> ConvertedSecurityLevel(std::string_view securityText) {
  // The usual text, a level of up to three digits as the listing writes it, is whole already.
  const bool whole = !securityText.empty() && securityText.size() <= 3 &&
                     std::all_of(securityText.begin(), securityText.end(), [](char c) { return c >= '0' && c <= '9'; });
  double value = 0;
  if (whole) {
    for (const char c : securityText) value = value * 10 + (c - '0');
  } else {
    value = DecimalValue(securityText).value_or(0);
  }
  if (value == 999) {
    value = 110;
  } else if (value == 50) {
    value = 100;
  }
  if (!whole) value = std::round(value);
  if (!(value >= 0 && value <= 255)) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

PcbUserRecord MakePcbUserRecord(const ListingEntry& entry, std::string_view name, std::uint8_t securityLevel) {
  PcbUserRecord record;
  record.userName = name;
  record.cityState = entry.address;
  record.password = entry.password;
  record.dataPhone = entry.phone;
  record.voicePhone = entry.phone;
  record.securityLevel = securityLevel;
  return record;
}

void EncodeListedUser(const ListingEntry& entry, std::string_view name, std::uint8_t securityLevel,
                      std::uint8_t* out) {
  // Every text of the shared record is blank, so a value needs only its own bytes written.
  static const std::array<std::uint8_t, kPcbUserRecordSize> shared = EncodePcbUserRecord(PcbUserRecord{});
  std::memcpy(out, shared.data(), kPcbUserRecordSize);
  auto text = [out](PcbTextField field, std::string_view value) {
    if (!value.empty()) std::memcpy(out + field.offset, value.data(), std::min(value.size(), field.width));
  };
  text(kPcbUserName, name);
  text(kPcbCityState, entry.address);
  text(kPcbPassword, entry.password);
  text(kPcbDataPhone, entry.phone);
  text(kPcbVoicePhone, entry.phone);
  out[kPcbSecurityLevelOffset] = securityLevel;
}

}  // namespace tb::converter
