#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/text_output.h"
#include "listing/listing.h"
#include "listing/listing_entry.h"
#include "listing/name_sort.h"

namespace tb {

namespace {

constexpr int kPrinterTestSeconds = 1;
constexpr int kPrinterTimeoutSeconds = 5;
constexpr std::int64_t kBytesPerListedUser = 550;
constexpr std::int32_t kPointerRecordsPerRead = 4096;
// Reading a block of names costs little; the keyboard is looked at once in so many of them.
constexpr std::int32_t kNamesPerPoll = 256;
// An entry on the disk takes a microsecond, a look at the keyboard about as long: the disk
// listing looks once in so many entries (still within a fraction of a millisecond of the
// key). The printer is slow enough to look before every entry.
constexpr std::int32_t kDiskEntriesPerPoll = 64;
constexpr int kFailurePauseMs = 3000;

// Printed lines: counted from 5 at the top of a page, 10 per entry; a page is full at 55.
constexpr int kFirstLineCount = 5;
constexpr int kLinesPerEntry = 10;
constexpr int kPageFull = 55;
constexpr int kPageEnd = 60;

// Row 4 of the pop-up: the running entry number follows the label.
constexpr int kProgressRow = 4;
constexpr int kDiskNumberColumn = 19;
constexpr int kPrinterNumberColumn = 20;

// A red pop-up with a message, closed by any key.
void ShowRefusal(Program& p, int x1, int x2, std::string_view title, std::string_view text,
                 std::string_view prompt) {
  Console& console = p.console;
  const int x = console.WhereX();
  const int y = console.WhereY();
  OpenPopup(p, x1, 17, x2, 22, kRed, title);
  console.GoTo(3, 2);
  console.WriteLine(text);
  console.WriteLine();
  console.Write(prompt);
  FlushKeyboard(p);
  console.ReadKey();
  FlushKeyboard(p);
  ClosePopup(p, x, y);
}

// Writes a printer line when the printer is ready for it; a line it is not ready for is left out.
void PrintLineWhenReady(Program& p, std::string_view text) {
  if (!PrinterReady(p, kPrinterTimeoutSeconds)) return;
  std::string line(text);
  line += "\r\n";
  (void)p.printer.Write(line);
}

// Fills the name table from TBUSERS.PTR, a block of records at a time. False when a read failed.
bool ReadNames(Program& p, NameTable& table, bool& abortFlag) {
  RecordFile& pointers = p.pointerFile;
  const std::int32_t count = pointers.Count();
  table.names.reserve(static_cast<std::size_t>(count));
  table.indexes.reserve(static_cast<std::size_t>(count));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kPointerRecordsPerRead) * kPointerRecordSize);
  pointers.Seek(0);
  std::int32_t index = 0;
  while (!abortFlag) {
    const std::int32_t got = pointers.ReadRecords(block.data(), kPointerRecordsPerRead);
    if (got < 0) return false;
    if (got == 0) break;
    for (std::int32_t k = 0; k < got && !abortFlag; ++k, ++index) {
      table.names.push_back(DecodePointerRecord(&block[static_cast<std::size_t>(k) * kPointerRecordSize]).userName.Text());
      table.indexes.push_back(index);
      if (index % kNamesPerPoll == 0) AbortKeyPressed(p, abortFlag);
    }
  }
  return true;
}

// TBUSERS.TXT, made new beside the old one and put in its place when the listing is done, so
// that a link planted under its name is never written through and a listing that fails leaves
// the old one. It holds every password, so it is its owner's only. Fatal when it cannot be made.
void CreateListingFile(Program& p, TextOutput& listing) {
  const std::string& path = p.names.listingFile;
  if (int error = listing.Create(p.fs, path, true); error != 0) FailOnFile(path, error);
}

// The records come in name order, from all over the file. A user file of up to this size is
// read whole first, in a few large reads; a larger one is read a record at a time.
constexpr std::int64_t kWholeUserFileBytes = 64 * 1024 * 1024;
constexpr std::int32_t kUserRecordsPerRead = 4096;

class ListedUsers {
 public:
  explicit ListedUsers(Program& p) : p_(p) {
    const std::int32_t count = p.userFile.Count();
    if (static_cast<std::int64_t>(count) * static_cast<std::int64_t>(kUserRecordSize) > kWholeUserFileBytes) return;
    // Not filled first: the reads below fill what is used.
    bytes_.reset(new std::uint8_t[static_cast<std::size_t>(count) * kUserRecordSize]);
    p.userFile.Seek(0);
    while (loaded_ < count) {
      const std::int32_t got = p.userFile.ReadRecords(&bytes_[static_cast<std::size_t>(loaded_) * kUserRecordSize],
                                                       std::min(kUserRecordsPerRead, count - loaded_));
      if (got < 0) FailOnFile(p.userFile.Path(), p.userFile.LastError());
      if (got == 0) break;
      loaded_ += got;
    }
    whole_ = true;
  }

  // Record index of TBUSERS.DAT into RecordBuffer; fatal when it cannot be read.
  void Read(std::int32_t index) {
    if (!whole_) {
      UserRecordBytes one;
      if (!p_.userFile.ReadFromDisk(index, one.data())) FailOnFile(p_.userFile.Path(), p_.userFile.LastError());
      p_.recordBuffer = DecodeUserRecord(one.data());
      return;
    }
    // TBUSERS.PTR naming a record the user file does not have: as a read past its end.
    if (index < 0 || index >= loaded_) FailOnFile(p_.userFile.Path(), EIO);
    p_.recordBuffer = DecodeUserRecord(&bytes_[static_cast<std::size_t>(index) * kUserRecordSize]);
    // The user file stands behind the record listed last, as after reading it.
    p_.userFile.Seek(index + 1);
  }

 private:
  Program& p_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::int32_t loaded_ = 0;
  bool whole_ = false;
};

// Lists the sorted users.
void ListUsers(Program& p, const NameTable& table, bool toDisk, bool& abortFlag) {
  Console& console = p.console;
  console.Write(toDisk ? "  Writing Record:" : "  Printing Record:");
  TextOutput listing;
  if (toDisk) CreateListingFile(p, listing);
  std::int32_t page = 1;
  if (!toDisk) PrintListingHeader(p, false, page);
  int lineCount = kFirstLineCount;
  ListedUsers users(p);
  const std::int32_t count = static_cast<std::int32_t>(table.indexes.size());
  for (std::int32_t i = 1; i <= count; ++i) {
    if (!abortFlag && (!toDisk || (i - 1) % kDiskEntriesPerPoll == 0)) AbortKeyPressed(p, abortFlag);
    if (abortFlag) break;
    const std::int32_t index = table.indexes[static_cast<std::size_t>(i) - 1];
    users.Read(index);
    // The screen is presented a few times a second: on the disk the number behind the label is
    // brought up to date once in so many entries and at the last, which looks the same.
    if (!toDisk || i % kDiskEntriesPerPoll == 0 || i == count) {
      console.GoTo(toDisk ? kDiskNumberColumn : kPrinterNumberColumn, kProgressRow);
      console.Write(NumberText(i));
      console.WriteLine();
    }
    if (toDisk) {
      WriteListingEntry(p, listing, i, index);
    } else {
      PrintListingEntry(p, i, index, abortFlag);
    }
    lineCount += kLinesPerEntry;
    if (lineCount >= kPageFull && !toDisk) {
      // Due even after an entry the printer failed in: the flag is looked at on the next pass.
      lineCount = kFirstLineCount;
      ++page;
      PrintListingHeader(p, true, page);
    }
  }
  if (toDisk) {
    listing.Close();
  } else if (!abortFlag) {
    const int emptyLines = kPageEnd - lineCount;
    std::string tail;
    for (int k = 0; k < emptyLines; ++k) tail += "\r\n";
    if (!tail.empty()) (void)p.printer.Write(tail);
  }
}

}  // namespace

bool ChooseListingOutput(Program& p, bool& ok) {
  StatusMessage(p, "<P>... Printer   <D>... Disk  <Q>... Quit ");
  FlushKeyboard(p);
  int key = 0;
  do {
    key = UpperKey(p.console.ReadKey());
  } while (key != kKeyEsc && key != 'D' && key != 'P' && key != 'Q');
  if (key == 'Q' || key == kKeyEsc) {
    ok = false;
    return false;
  }
  if (key == 'P') {
    if (PrinterReady(p, kPrinterTestSeconds)) return false;
    ok = false;
    // Whatever the test started (a print command) ends here.
    (void)p.printer.Close();
    ShowRefusal(p, 18, 62, "Printer Not Responding", "Printer is not responding - Aborting!",
                "  Press your favorite key to continue ");
    return false;
  }
  (void)p.fs.Remove(p.names.listingFile);
  // 64-bit on both sides: today's disks hold more free bytes than a signed 32-bit figure.
  const std::int64_t needed = static_cast<std::int64_t>(p.userFile.Count()) * kBytesPerListedUser;
  if (p.fs.FreeBytes(p.DataDirectory()) >= needed) return true;
  ok = false;
  ShowRefusal(p, 17, 63, "Insufficient Disk Space", "Insufficient disk space to write file!",
              "   Press your favorite key to continue ");
  return true;
}

void PrintListingHeader(Program& p, bool followingPage, std::int32_t pageNumber) {
  if (followingPage && PrinterReady(p, kPrinterTimeoutSeconds)) (void)p.printer.Write("\r\n\r\n\r\n\r\n\r\n");
  PrintUnderlined(p, "TAMBRELL Bulletin Board System");
  PrintLineWhenReady(p, "");
  PrintLineWhenReady(p, "Users' File Records");
  PrintLineWhenReady(p, TodayText(p.clock));
  PrintLineWhenReady(p, "Page No. " + NumberText(pageNumber));
  PrintLineWhenReady(p, "");
}

void SortUsersFile(Program& p, bool toDisk) {
  Console& console = p.console;
  NameTable table;
  bool abortFlag = false;
  const int x = console.WhereX();
  const int y = console.WhereY();
  SetCursorVisible(p, false);
  OpenPopup(p, 17, 14, 63, 22, kBlue, "Sort Users File");
  console.GoTo(3, 2);
  console.WriteLine("Reading TBUSERS.PTR...");

  const bool namesRead = ReadNames(p, table, abortFlag);
  std::string printerFailure;
  if (namesRead) {
    if (!abortFlag) {
      console.WriteLine("  Sorting names, please stand by... ");
      SortNameTable(table, abortFlag, [&p](bool& flag) { AbortKeyPressed(p, flag); });
    }
    if (!abortFlag) ListUsers(p, table, toDisk, abortFlag);
  }
  if (!toDisk) {
    // The end of the job, however the listing ended (the test of the output choice may have
    // started a print command): the command now takes its last input and ends. A job that
    // failed is no finished listing.
    printerFailure = p.printer.Close();
    if (!printerFailure.empty()) abortFlag = true;
  }
  table = NameTable{};
  if (namesRead && !abortFlag) {
    if (toDisk) console.WriteLine("  Created TBUSERS.TXT");
    console.WriteLine();
    console.Write("  Please your favorite key to continue...");
    console.ReadKey();  // taken with the rest by the flush below
  }
  ClosePopup(p, x, y);
  FlushKeyboard(p);
  SetCursorVisible(p, true);

  // Said on the status line, with time to read it before the editor's prompt covers it.
  std::string failure;
  if (!namesRead) failure = "Cannot read TBUSERS.PTR: " + host::ErrorText(p.pointerFile.LastError());
  if (!printerFailure.empty()) failure = "Printer failed: " + printerFailure;
  if (!failure.empty()) {
    StatusMessage(p, failure.substr(0, 77) + kBell);
    console.Delay(kFailurePauseMs);
  }
}

}  // namespace tb
