#include "report/user_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/conversions.h"
#include "core/user_record.h"
#include "host/cp437.h"
#include "host/process.h"
#include "report/export_dates.h"
#include "report/record_dates.h"
#include "report/ordered_chunks.h"

namespace tb {
namespace {

#if defined(__GNUC__)
#define TB_INLINE [[gnu::always_inline]] inline
#else
#define TB_INLINE inline
#endif

// Records made into text at a time, and the most text one record can make (every character
// of every text a three-byte UTF-8 sequence, every number its longest).
constexpr std::int32_t kChunkRecords = 256;
constexpr std::size_t kMaxRecordText = 4096;

// 0 to 999 as their digits, the fourth byte of each the count of them; and 000 to 999 with
// their leading zeros, for the low part of a larger number.
struct NumberTexts {
  std::array<std::array<char, 4>, 1000> plain{};
  std::array<std::array<char, 4>, 1000> padded{};
};
constexpr NumberTexts MakeNumberTexts() {
  NumberTexts texts;
  for (int n = 0; n < 1000; ++n) {
    const char digits[3] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                            static_cast<char>('0' + n % 10)};
    const int count = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    for (int i = 0; i < 3; ++i) {
      texts.padded[n][i] = digits[i];
      if (i < count) texts.plain[n][i] = digits[3 - count + i];
    }
    texts.plain[n][3] = static_cast<char>(count);
  }
  return texts;
}
constexpr NumberTexts kNumberTexts = MakeNumberTexts();

// A code page 437 byte as it stands inside a quoted text of the format: its UTF-8 form, a
// quote doubled (CSV) or escaped (JSON), a backslash escaped (JSON).
struct EscapedByte {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
};
struct EscapeTable {
  std::array<EscapedByte, 256> bytes;
};

EscapeTable MakeEscapeTable(ExportFormat format) {
  EscapeTable table{};
  for (int c = 0; c < 256; ++c) {
    std::string text;
    host::AppendCp437AsUtf8(text, static_cast<std::uint8_t>(c));
    if (text == "\"") text = format == ExportFormat::kJson ? "\\\"" : "\"\"";
    if (text == "\\" && format == ExportFormat::kJson) text = "\\\\";
    EscapedByte& entry = table.bytes[static_cast<std::size_t>(c)];
    entry.length = static_cast<std::uint8_t>(std::min(text.size(), entry.bytes.size()));
    std::copy_n(text.begin(), entry.length, entry.bytes.begin());
  }
  return table;
}

const EscapeTable& EscapesFor(ExportFormat format) {
  static const EscapeTable csv = MakeEscapeTable(ExportFormat::kCsv);
  static const EscapeTable json = MakeEscapeTable(ExportFormat::kJson);
  return format == ExportFormat::kJson ? json : csv;
}

// A column's name as a constant of its own, so that the text before each value (the
// separator, and the key in JSON) is made once at compile time.
struct ColumnName {
  std::array<char, 32> text{};
  std::size_t length = 0;
  // NOLINTNEXTLINE(google-explicit-constructor): the names are written as they are at each column.
  consteval ColumnName(const char* name) {
    while (name[length] != '\0') {
      text[length] = name[length];
      ++length;
      if (length == text.size()) throw "a column name longer than 31 characters";
    }
  }
};

// The columns that are runs of texts chosen by a small number: the protocol's code and name;
// the two bits of optionFlags; the four flag bytes that follow one another in the record.
constexpr const char* kProtocolCodeName = user_field::kDefaultProtocol.name;
constexpr const char* kProtocolName = "protocol";
constexpr std::array<const char*, 2> kOptionBitNames = {"hotKey", "morePrompt"};
constexpr std::array<std::uint8_t, 2> kOptionBits = {kHotKeyBit, kMorePromptBit};
constexpr std::array<const UserField*, 4> kStateFields = {&user_field::kScrollBack, &user_field::kExpertMode,
                                                          &user_field::kLockedOut, &user_field::kDeleted};
static_assert(user_field::kExpertMode.offset == user_field::kScrollBack.offset + 1 &&
              user_field::kLockedOut.offset == user_field::kScrollBack.offset + 2 &&
              user_field::kDeleted.offset == user_field::kScrollBack.offset + 3);

// The fields of one record, in column order, told to out (a RecordText or a NameList) with
// the cursor where its text goes, each call giving the cursor after it: the one list both the
// header and the rows come from. The cursor is passed along, not kept in out, so that it stays
// in a register: out's members could be written by any store of a character.
template <typename Out>
TB_INLINE char* EmitRecord(Out& out, char* p, const std::uint8_t* r, std::int32_t n, const ExportOptions& options) {
  namespace f = user_field;
  using enum StoredDateForm;
  p = out.template Record<"record">(p, n + 1);
  p = out.template Text<TextWidth(f::kUserName), f::kUserName.name>(p, StringAt(r, f::kUserName));
  p = out.template Text<TextWidth(f::kCityState), f::kCityState.name>(p, StringAt(r, f::kCityState));
  if (options.withPasswords) p = out.template Text<TextWidth(f::kPassword), f::kPassword.name>(p, StringAt(r, f::kPassword));
  p = out.template StoredDate<kDateTime, f::kLastTimeOn.name, "lastTimeOnIso">(p, StringAt(r, f::kLastTimeOn));
  p = out.template Text<TextWidth(f::kPhoneNumber), f::kPhoneNumber.name>(p, StringAt(r, f::kPhoneNumber));
  p = out.template StoredDate<kBirthDate, f::kBirthDate.name, "birthDateIso">(p, StringAt(r, f::kBirthDate));
  p = out.template Number<f::kSecurityLevel.name>(p, Int16At(r, f::kSecurityLevel));
  p = out.template Number<f::kUploads.name>(p, Int32At(r, f::kUploads));
  p = out.template Number<f::kDownloads.name>(p, Int32At(r, f::kDownloads));
  p = out.template Number<f::kKUploaded.name>(p, Int32At(r, f::kKUploaded));
  p = out.template Number<f::kKDownloaded.name>(p, Int32At(r, f::kKDownloaded));
  p = out.template Number<f::kTimesOn.name>(p, Int16At(r, f::kTimesOn));
  p = out.template Number<f::kTimeLeft.name>(p, Int16At(r, f::kTimeLeft));
  p = out.template Number<f::kMsgConference.name>(p, Int16At(r, f::kMsgConference));
  p = out.template Number<f::kLastFileArea.name>(p, Int16At(r, f::kLastFileArea));
  p = out.Protocol(p, Int16At(r, f::kDefaultProtocol));
  p = out.template Byte<f::kOptionFlags.name>(p, r[f::kOptionFlags.offset]);
  p = out.OptionBits(p, r[f::kOptionFlags.offset]);
  p = out.template StoredDate<kDate, f::kOriginalLogOn.name, "originalLogOnIso">(p, StringAt(r, f::kOriginalLogOn));
  p = out.template Subscription<f::kSubscriptionDate.name, "subscriptionDateIso">(p, Int32At(r, f::kSubscriptionDate));
  p = out.States(p, r + kStateFields[0]->offset);
  p = out.template Byte<f::kLineLength.name>(p, r[f::kLineLength.offset]);
  p = out.template Byte<f::kPageLength.name>(p, r[f::kPageLength.offset]);
  p = out.template Byte<f::kTimesOnToday.name>(p, r[f::kTimesOnToday.offset]);
  p = out.template Byte<f::kDownloadsToday.name>(p, r[f::kDownloadsToday.offset]);
  p = out.template Byte<f::kAnsiColor.name>(p, r[f::kAnsiColor.offset]);
  p = out.template Number<f::kBytesToday.name>(p, Int32At(r, f::kBytesToday));
  p = out.template StoredDate<kDate, f::kFileCheckDate.name, "fileCheckDateIso">(p, StringAt(r, f::kFileCheckDate));
  return out.End(p);
}

// The column names, as EmitRecord tells them.
struct NameList {
  std::vector<std::string> names;
  char* Add(char* p, const char* name) {
    names.emplace_back(name);
    return p;
  }
  template <ColumnName kName>
  char* Record(char* p, std::int32_t) {
    return Add(p, kName.text.data());
  }
  template <ColumnName kName>
  char* Number(char* p, std::int32_t) {
    return Add(p, kName.text.data());
  }
  template <ColumnName kName>
  char* Byte(char* p, std::uint8_t) {
    return Add(p, kName.text.data());
  }
  template <std::size_t, ColumnName kName>
  char* Text(char* p, std::string_view) {
    return Add(p, kName.text.data());
  }
  char* Protocol(char* p, std::int16_t) { return Add(Add(p, kProtocolCodeName), kProtocolName); }
  char* OptionBits(char* p, std::uint8_t) {
    for (const char* name : kOptionBitNames) p = Add(p, name);
    return p;
  }
  char* States(char* p, const std::uint8_t*) {
    for (const UserField* field : kStateFields) p = Add(p, field->name);
    return p;
  }
  template <StoredDateForm, ColumnName kTextName, ColumnName kIsoName>
  char* StoredDate(char* p, std::string_view) {
    return Add(Add(p, kTextName.text.data()), kIsoName.text.data());
  }
  template <ColumnName kTextName, ColumnName kIsoName>
  char* Subscription(char* p, std::int32_t) {
    return Add(Add(p, kTextName.text.data()), kIsoName.text.data());
  }
  char* End(char* p) { return p; }
};

std::string HeaderRow(const ExportOptions& options) {
  if (options.format == ExportFormat::kJson) return {};
  NameList list;
  const std::array<std::uint8_t, kUserRecordSize> none{};
  EmitRecord(list, nullptr, none.data(), 0, options);
  std::string row;
  for (const std::string& name : list.names) row += (row.empty() ? "" : ",") + name;
  return row + "\r\n";
}

// Every text of the record is read through a window of 16 or 32 bytes, the smaller where its
// field's text fits: the text with what follows it in the 315 bytes of the record (the last
// text ends 2 bytes before it; every text is shorter than 32).
template <std::size_t kWidth>
constexpr std::size_t kWindowOf = kWidth <= 16 ? 16 : 32;
static_assert(user_field::kFileCheckDate.offset + 1 + 32 <= kUserRecordSize);
static_assert(TextWidth(user_field::kUserName) < 32 && TextWidth(user_field::kCityState) < 32);

// Whether the text (shorter than kWindow bytes, readable as a whole window) is printable
// ASCII without a quote (and, in JSON, a backslash): the bytes that need no escape, which CSV
// and JSON write as they are. The bytes past its end do not count.
template <std::size_t kWindow, bool kJson>
inline bool PlainWindow(std::string_view text) {
  static_assert(kWindow == 16 || kWindow == 32);
#if defined(__SSE2__)
  // A byte is printable when, one added and read as signed, it is above 32: 32 to 126 are,
  // 127 and 128 to 255 wrap below 1, and 0 to 31 stay at most 32.
  const auto plain = [](const char* at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i printable = _mm_cmpgt_epi8(_mm_add_epi8(x, _mm_set1_epi8(1)), _mm_set1_epi8(32));
    __m128i escaped = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
    if constexpr (kJson) escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(escaped, printable)));
  };
  std::uint32_t bits = plain(text.data());
  // A wide field's text that fits the first 16 bytes (most names do) is looked at there only.
  if (kWindow == 32 && text.size() > 16) bits |= plain(text.data() + 16) << 16;
  const std::uint32_t inside = (1u << text.size()) - 1;
  return (bits & inside) == inside;
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - n) & ~x; };
  std::uint64_t outside = 0;
  for (std::size_t word = 0; word < kWindow / 8; ++word) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + 8 * word, 8);
    const std::size_t inside = text.size() > 8 * word ? std::min<std::size_t>(text.size() - 8 * word, 8) : 0;
    const std::uint64_t keep = inside == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * inside)) - 1;
    x = (x & keep) | (kOnes * 'a' & ~keep);
    outside |= below(x, kOnes * 32) | ((x + kOnes) | x) | below(x ^ (kOnes * '"'), kOnes);
    if constexpr (kJson) outside |= below(x ^ (kOnes * '\\'), kOnes);
  }
  return (outside & kTops) == 0;
#endif
}

// One record's text, written at a cursor into a buffer with room for kMaxRecordText; one
// class per format, so that no value asks which one it is. What stands before a value (the
// separator, and the key in JSON) is made from the column's name, a template argument where
// the value is told: each prefix is a constant.
template <bool kJson>
class RecordText {
 public:
  RecordText(const ExportOptions& options, const ExportDates& dates) : escapes_(EscapesFor(options.format)), dates_(dates) {
    // Each run's texts, made by the writers of single values.
    for (std::size_t code = 0; code < protocols_.texts.size(); ++code) {
      protocols_.Make(code, [&](char* p) {
        const auto value = static_cast<std::int16_t>(code);
        return ProtocolName(Digits(Prefix(p, kProtocolCodeName), value), kProtocolName, value);
      });
    }
    for (std::size_t bits = 0; bits < optionBits_.texts.size(); ++bits) {
      optionBits_.Make(bits, [&](char* p) {
        for (std::size_t i = 0; i < kOptionBitNames.size(); ++i) p = Bool(p, kOptionBitNames[i], (bits >> i) & 1);
        return p;
      });
    }
    for (std::size_t bits = 0; bits < states_.texts.size(); ++bits) {
      states_.Make(bits, [&](char* p) {
        for (std::size_t i = 0; i < kStateFields.size(); ++i) p = Bool(p, kStateFields[i]->name, (bits >> i) & 1);
        return p;
      });
    }
  }

  // The record's number: the first column.
  template <ColumnName kName>
  TB_INLINE char* Record(char* p, std::int32_t value) const {
    if constexpr (kJson) p = Prefix<kName, "{">(p);
    return Digits(p, value);
  }
  template <ColumnName kName>
  TB_INLINE char* Number(char* p, std::int32_t value) const {
    return Digits(Prefix<kName>(p), value);
  }
  template <ColumnName kName>
  TB_INLINE char* Byte(char* p, std::uint8_t value) const {
    return Below1000(Prefix<kName>(p), value);
  }
  // A text of the record, of a field kWidth characters wide: read through its window.
  template <std::size_t kWidth, ColumnName kName>
  TB_INLINE char* Text(char* p, std::string_view cp437) const {
    return QuotedBody<kWindowOf<kWidth>>(Prefix<kName, ",", true>(p), cp437);
  }
  // The protocol's code and its name, or no name for a code the menu does not offer.
  TB_INLINE char* Protocol(char* p, std::int16_t code) const {
    if (static_cast<std::uint16_t>(code) < protocols_.texts.size()) {
      if (char* end = protocols_.Put(p, static_cast<std::size_t>(code)); end != p) return end;
    }
    return ProtocolName(Digits(Prefix(p, kProtocolCodeName), code), kProtocolName, code);
  }
  // hotKey and morePrompt from the option byte.
  TB_INLINE char* OptionBits(char* p, std::uint8_t flags) const {
    std::size_t bits = 0;
    for (std::size_t i = 0; i < kOptionBits.size(); ++i) bits |= static_cast<std::size_t>((flags & kOptionBits[i]) != 0) << i;
    return optionBits_.Put(p, bits);
  }
  // The four flag bytes at at: true where a byte is not 0, each byte's top bit set for that
  // (its low seven bits plus 127 carry into it, or it is set), the four top bits then gathered
  // into the low four by one multiplication.
  TB_INLINE char* States(char* p, const std::uint8_t* at) const {
    std::uint32_t x;
    std::memcpy(&x, at, 4);
    const std::uint32_t set = ((((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x) & 0x80808080u) >> 7;
    return states_.Put(p, ((set * 0x01020408u) >> 24) & 0x0F);
  }
  TB_INLINE char* Bool(char* p, const char* name, bool value) const {
    p = Prefix(p, name);
    static constexpr char kTrue[8] = "true";
    static constexpr char kFalse[8] = "false";
    std::memcpy(p, value ? kTrue : kFalse, 8);
    return p + (value ? 4 : 5);
  }
  // A stored date as its text and its ISO form, or no ISO value where it names no valid
  // moment. A valid date's text is digits and separators: copied as it is, then its closing
  // quote and the ISO text's prefix (and JSON's opening quote) as one constant, and its ISO
  // text written where it then goes. A text that is none is then written over all that as
  // any text is.
  template <StoredDateForm kForm, ColumnName kTextName, ColumnName kIsoName>
  TB_INLINE char* StoredDate(char* p, std::string_view stored) const {
    constexpr std::size_t kLength = kForm == StoredDateForm::kDateTime ? 14 : 8;
    static_assert(kLength <= 16, "a stored date is read through a window of 16 bytes");
    char* const text = Prefix<kTextName, ",", true>(p);
    std::memcpy(text, stored.data(), 16);
    char* const iso = Prefix<kIsoName, "\",", kJson>(text + kLength);
    char* const end = dates_.template WriteIso<kForm>(iso, stored);
    if (end == nullptr) return Null(Prefix<kIsoName>(Quoted<16>(text - 1, stored)));
    return CloseIso(end);
  }
  // The subscription as MM-DD-YY HH:MM (a text) and in its ISO form.
  template <ColumnName kTextName, ColumnName kIsoName>
  TB_INLINE char* Subscription(char* p, std::int32_t packed) const {
    const SubscriptionMoment moment = ExportDates::ReadSubscription(packed);
    switch (moment.kind) {
      case SubscriptionKind::kNone:
        return Null(Prefix<kIsoName>(Null(Prefix<kTextName>(p))));
      case SubscriptionKind::kOdd:
        // A value that names no moment: shown as the program formats it.
        return Null(Prefix<kIsoName>(Quoted(Prefix<kTextName>(p), FormatPackedDateTime(packed))));
      case SubscriptionKind::kMoment:
        break;
    }
    p = ExportDates::WriteMomentText(Prefix<kTextName, ",", true>(p), moment);
    p = Prefix<kIsoName, "\",", kJson>(p);
    return CloseIso(ExportDates::WriteMomentIso(p, moment));
  }
  TB_INLINE char* End(char* p) const {
    if constexpr (kJson) {
      std::memcpy(p, "}\n", 2);
    } else {
      std::memcpy(p, "\r\n", 2);
    }
    return p + 2;
  }

 private:
  // The texts of a run, by its number, each in kSize bytes (a multiple of 16, so that a text
  // is copied in whole 16-byte stores), made once. A text that does not fit is not kept (its
  // length 0, Put then writes nothing that counts): the protocol's writer then writes the
  // code value by value; the flags' sizes are reckoned from their names and always fit.
  template <std::size_t kCount, std::size_t kSize>
  struct RunTexts {
    static_assert(kSize % 16 == 0);
    std::array<std::array<char, kSize>, kCount> texts{};
    std::array<std::uint8_t, kCount> lengths{};
    template <typename Write>
    void Make(std::size_t i, Write&& write) {
      std::array<char, kMaxRecordText> scratch;
      const auto length = static_cast<std::size_t>(write(scratch.data()) - scratch.data());
      if (length > kSize) return;
      std::copy_n(scratch.data(), length, texts[i].data());
      lengths[i] = static_cast<std::uint8_t>(length);
    }
    TB_INLINE char* Put(char* p, std::size_t i) const {
      std::memcpy(p, texts[i].data(), kSize);
      return p + lengths[i];
    }
  };
  // What a run's texts take at most: each value's prefix and its longest text.
  static constexpr std::size_t RunSize(std::size_t prefixes, std::size_t values) {
    return (prefixes + values + 15) / 16 * 16;
  }
  template <std::size_t kCount>
  static constexpr std::size_t BoolsSize(const std::array<const char*, kCount>& names) {
    std::size_t prefixes = 0;
    for (const char* name : names) prefixes += PrefixLength(name);
    return RunSize(prefixes, 5 * kCount);
  }
  static constexpr std::size_t StatesSize() {
    std::array<const char*, kStateFields.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kStateFields[i]->name;
    return BoolsSize(names);
  }

  // The protocol's name after its code: no value for a code the menu does not offer.
  char* ProtocolName(char* p, const char* name, std::int16_t code) const {
    p = Prefix(p, name);
    return IsMenuProtocol(code) ? Quoted(p, ::tb::ProtocolName(code)) : Null(p);
  }

  // "name": at p (JSON).
  TB_INLINE static char* Key(char* p, const char* name) {
    const std::size_t length = std::strlen(name);
    *p = '"';
    std::memcpy(p + 1, name, length);
    std::memcpy(p + 1 + length, "\":", 2);
    return p + 3 + length;
  }
  // What stands before a value but the first: the separator and, in JSON, the key.
  TB_INLINE static constexpr std::size_t PrefixLength(const char* name) {
    return kJson ? std::char_traits<char>::length(name) + 4 : 1;
  }
  TB_INLINE static char* Prefix(char* p, const char* name) {
    *p++ = ',';
    if constexpr (kJson) p = Key(p, name);
    return p;
  }
  // The same for a column told at compile time: kLead (the separator; the first column's
  // opening brace; the closing quote of the text before and the separator), the key in JSON,
  // and the opening quote of a quoted value where kOpen says so. In JSON it is a constant of 16
  // or 32 bytes copied whole, as one or two loads and stores, which the compiler, were it to
  // see the bytes, would write eight at a time from immediates; in CSV four bytes. The bytes
  // past the prefix are written too: anything written there before is lost.
  struct PrefixText {
    std::array<char, 32> text{};
    std::size_t length = 0;
  };
  template <ColumnName kName, ColumnName kLead, bool kOpen>
  static constexpr PrefixText kPrefixText = [] {
    PrefixText prefix;
    const auto put = [&](char c) { prefix.text[prefix.length++] = c; };
    for (std::size_t i = 0; i < kLead.length; ++i) put(kLead.text[i]);
    if (kJson) {
      put('"');
      for (std::size_t i = 0; i < kName.length; ++i) put(kName.text[i]);
      put('"');
      put(':');
    }
    if (kOpen) put('"');
    return prefix;
  }();
  template <ColumnName kName, ColumnName kLead = ",", bool kOpen = false>
  TB_INLINE static char* Prefix(char* p) {
    constexpr const PrefixText& prefix = kPrefixText<kName, kLead, kOpen>;
    if constexpr (kJson) {
      const char* text = prefix.text.data();
#if defined(__GNUC__)
      asm("" : "+r"(text));
#endif
      std::memcpy(p, text, prefix.length <= 16 ? 16 : 32);
    } else {
      static_assert(prefix.length <= 4);
      std::memcpy(p, prefix.text.data(), 4);
    }
    return p + prefix.length;
  }
  // Most numbers of a record are below 1,000 (every byte): their digits straight from the
  // table, four bytes stored and the cursor moved by the count; below 1,000,000 in two parts.
  static char* Digits(char* p, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    if (u < 1000) return Below1000(p, u);
    if (u < 1000000) {
      p = Below1000(p, u / 1000);
      std::memcpy(p, kNumberTexts.padded[u % 1000].data(), 4);
      return p + 3;
    }
    return std::to_chars(p, p + 12, value).ptr;
  }
  TB_INLINE static char* Below1000(char* p, unsigned u) {
    const std::array<char, 4>& text = kNumberTexts.plain[u];
    std::memcpy(p, text.data(), 4);
    return p + text[3];
  }
  // A text in quotes at p. Most texts are plain ASCII that needs no escape: copied whole (a text of the record through its window of kWindow bytes; 0: a text of its own).
  // Others byte by byte through the table (which copies a CSV's backslash as it is too).
  template <std::size_t kWindow = 0>
  char* Quoted(char* p, std::string_view cp437) const {
    *p = '"';
    return QuotedBody<kWindow>(p + 1, cp437);
  }
  // The same after its opening quote.
  template <std::size_t kWindow = 0>
  char* QuotedBody(char* p, std::string_view cp437) const {
    bool plain;
    if constexpr (kWindow != 0) {
      plain = PlainWindow<kWindow, kJson>(cp437);
    } else {
      plain = host::AllPrintableAscii(cp437, '"', '\\');
    }
    if (plain) {
      std::memcpy(p, cp437.data(), kWindow != 0 ? kWindow : cp437.size());
      p += cp437.size();
    } else {
      for (const char c : cp437) {
        const EscapedByte& e = escapes_.bytes[static_cast<std::uint8_t>(c)];
        std::memcpy(p, e.bytes.data(), 4);
        p += e.length;
      }
    }
    *p++ = '"';
    return p;
  }
  // No value at p: null in JSON, an empty field in CSV.
  TB_INLINE static char* Null(char* p) {
    if constexpr (kJson) {
      std::memcpy(p, "null", 4);
      p += 4;
    }
    return p;
  }
  // The end of an ISO text: its closing quote in JSON.
  TB_INLINE static char* CloseIso(char* end) {
    if constexpr (kJson) *end++ = '"';
    return end;
  }

  // By code, 0 to the highest code the menu offers (a code, its name and their prefixes).
  RunTexts<11, RunSize(PrefixLength(kProtocolCodeName) + PrefixLength(kProtocolName), kJson ? 48 : 24)> protocols_;
  RunTexts<1u << kOptionBits.size(), BoolsSize(kOptionBitNames)> optionBits_;
  RunTexts<1u << kStateFields.size(), StatesSize()> states_;
  const EscapeTable& escapes_;
  const ExportDates& dates_;
};

}  // namespace

void AppendExportHeader(const ExportOptions& options, std::string& text) { text += HeaderRow(options); }

void AppendExportedRecord(const ExportOptions& options, const std::uint8_t* record, std::int32_t n,
                          std::string& text) {
  std::vector<char> buffer(kMaxRecordText);
  ExportDates dates(options.today);
  const auto append = [&](auto&& out) { text.append(buffer.data(), EmitRecord(out, buffer.data(), record, n, options)); };
  if (options.format == ExportFormat::kJson) {
    append(RecordText<true>(options, dates));
  } else {
    append(RecordText<false>(options, dates));
  }
}

unsigned ExportWorkers(std::int32_t count, unsigned processors) {
  const auto byRecords = static_cast<unsigned>(std::max(1, count / kExportRecordsPerWorker));
  return std::max(1u, std::min({byRecords, processors, kMaxExportWorkers}));
}

int ExportUsers(host::FileSystem& fs, const std::string& directory, const ExportOptions& options,
                host::ReportOutput& out, std::string& error) {
  const std::string path = fs.FindName(directory, "TBUSERS.DAT");
  const auto fail = [&](const std::string& name, int code) {
    error = "tbusers: " + name + ": " + host::ErrorText(code);
    return 2;
  };
  int openError = 0;
  std::unique_ptr<host::File> file = fs.Open(path, host::OpenMode::ReadOnly, openError);
  if (!file) return fail(path, openError);
  const std::int64_t size = file->Size();
  if (size < 0) return fail(path, static_cast<int>(-size));
  const auto count = static_cast<std::int32_t>(
      std::min<std::int64_t>(size / static_cast<std::int64_t>(kUserRecordSize), INT32_MAX));

  const std::string header = HeaderRow(options);
  if (int written = out.Write(header.data(), header.size()); written != 0) return fail(out.Name(), written);

  std::mutex readErrorMutex;
  std::string readError;
  int writeError = 0;
  const std::int32_t chunks = (count + kChunkRecords - 1) / kChunkRecords;
  const unsigned workers = ExportWorkers(count, host::UsableProcessors());
  // What each worker keeps from chunk to chunk: its block of records, its dates and the
  // writer of the format (its tables made once, not for every chunk).
  struct Worker {
    explicit Worker(const ExportOptions& options) : dates(options.today) {
      if (options.format == ExportFormat::kJson) {
        json.emplace(options, dates);
      } else {
        csv.emplace(options, dates);
      }
    }
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(static_cast<std::size_t>(kChunkRecords) * kUserRecordSize);
    ExportDates dates;
    std::optional<RecordText<false>> csv;
    std::optional<RecordText<true>> json;
  };
  std::vector<std::unique_ptr<Worker>> state;
  for (unsigned w = 0; w < workers; ++w) state.push_back(std::make_unique<Worker>(options));
  const auto produce = [&](unsigned worker, std::int32_t chunk, char* text) -> std::int64_t {
    Worker& own = *state[worker];
    const std::int32_t first = chunk * kChunkRecords;
    const std::int32_t records = std::min(kChunkRecords, count - first);
    const std::size_t bytes = static_cast<std::size_t>(records) * kUserRecordSize;
    std::vector<std::uint8_t>& block = own.block;
    const std::int64_t got = file->ReadAt(static_cast<std::uint64_t>(first) * kUserRecordSize, block.data(), bytes);
    if (got != static_cast<std::int64_t>(bytes)) {
      std::lock_guard<std::mutex> lock(readErrorMutex);
      if (readError.empty()) {
        readError = "tbusers: " + path + ": " +
                    (got < 0 ? host::ErrorText(static_cast<int>(-got)) : "the file became shorter while it was read");
      }
      return -1;
    }
    const auto make = [&](auto&& record) {
      char* p = text;
      for (std::int32_t i = 0; i < records; ++i) {
        p = EmitRecord(record, p, &block[static_cast<std::size_t>(i) * kUserRecordSize], first + i, options);
      }
      return p - text;
    };
    if (options.format == ExportFormat::kJson) return make(*own.json);
    return make(*own.csv);
  };
  int endedBy = 0;
  const auto consume = [&](std::int32_t, const char* text, std::int64_t length) {
    if (length < 0) return false;
    if ((endedBy = host::TerminationRequested()) != 0) return false;
    writeError = out.Write(text, static_cast<std::size_t>(length));
    return writeError == 0;
  };
  RunOrderedChunks(chunks, workers, static_cast<std::size_t>(kChunkRecords) * kMaxRecordText, produce, consume);
  if (!readError.empty()) {
    error = readError;
    return 2;
  }
  if (writeError != 0) return fail(out.Name(), writeError);
  if (endedBy != 0) {
    // Not finished: a file named on the command line stays as it was.
    error = "tbusers: the export was ended by signal " + std::to_string(endedBy) + "; " + out.Name() +
            " is left as it was";
    return 128 + endedBy;
  }
  if (int finished = out.Finish(); finished != 0) return fail(out.Name(), finished);
  // Bytes past the last whole record are no record to export, but the sysop hears of them: a
  // cut file is damage (--check tells more).
  if (const std::int64_t cut = size % static_cast<std::int64_t>(kUserRecordSize); cut != 0) {
    error = "tbusers: " + path + ": record " + std::to_string(count + 1) + " is cut (" + std::to_string(cut) + " of " +
            std::to_string(kUserRecordSize) + " bytes) and was not exported; see tbusers --check";
  }
  return 0;
}

}  // namespace tb
