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

// The name is looked through eight bytes at a time, each word read whole from within it.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

std::uint64_t Word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The top bit of each byte of word that equals c, and only of those.
std::uint64_t BytesEqual(std::uint64_t word, char c) {
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

std::uint64_t BytesNotBlank(std::uint64_t word) { return BytesEqual(word, ' ') ^ (kOnes << 7); }

// Where the text of n characters ends without its trailing blanks.
std::size_t EndOfNonBlanks(const char* text, std::size_t n) {
  for (; n >= 8; n -= 8) {
    if (const std::uint64_t found = BytesNotBlank(Word(text + n - 8))) {
      return n - 8 + static_cast<std::size_t>((63 - __builtin_clzll(found)) / 8) + 1;
    }
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// One past the last comma of the text's first n characters; 0 when there is none.
std::size_t AfterLastComma(const char* text, std::size_t n) {
  for (; n >= 8; n -= 8) {
    if (const std::uint64_t found = BytesEqual(Word(text + n - 8), ',')) {
      return n - 8 + static_cast<std::size_t>((63 - __builtin_clzll(found)) / 8) + 1;
    }
  }
  while (n > 0 && text[n - 1] != ',') --n;
  return n;
}

// The first character from begin before end that is not a blank (end when there is none).
std::size_t FirstNonBlank(const char* text, std::size_t begin, std::size_t end) {
  for (; begin + 8 <= end; begin += 8) {
    if (const std::uint64_t found = BytesNotBlank(Word(text + begin))) {
      return begin + static_cast<std::size_t>(__builtin_ctzll(found) / 8);
    }
  }
  while (begin < end && text[begin] == ' ') ++begin;
  return begin;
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
  const char* field = nameField.data();
  const std::size_t end = EndOfNonBlanks(field, nameField.size());
  const std::size_t afterComma = AfterLastComma(field, end);
  std::size_t first = 0;
  if (afterComma != 0) {
    // The character after the comma (the listing's blank) is skipped, then leading blanks.
    first = std::min(afterComma + 1, end);
  }
  first = FirstNonBlank(field, first, end);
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
  // 999 is PCBoard's 110 and 50 its 100.
  auto mapped = [](auto level) {
    using Level = decltype(level);
    return level == 999 ? Level{110} : level == 50 ? Level{100} : level;
  };
  // The usual text, a level of one to three digits as the listing writes it, in whole numbers.
  const std::size_t n = securityText.size();
  if (n >= 1 && n <= 3) {
    unsigned level = 0;
    bool digits = true;
    for (const char c : securityText) {
      const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};
      digits = digits && digit <= 9;
      level = level * 10 + digit;
    }
    if (digits) {
      level = mapped(level);
      if (level > 255) return std::nullopt;
      return static_cast<std::uint8_t>(level);
    }
  }
  const double value = std::round(mapped(DecimalValue(securityText).value_or(0)));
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
  // In 16-byte pieces: the compiler's own copy of a fixed 400 bytes is a string move, which
  // takes longer to start than the whole copy takes this way.
  static_assert(kPcbUserRecordSize % 16 == 0);
  for (std::size_t at = 0; at < kPcbUserRecordSize; at += 16) {
    std::array<std::uint8_t, 16> piece;
    std::memcpy(piece.data(), shared.data() + at, 16);
    std::memcpy(out + at, piece.data(), 16);
  }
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
