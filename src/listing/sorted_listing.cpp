#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "core/dos_codes.h"
#include "core/input.h"
#include "core/program.h"
#include "core/program_end.h"
#include "core/scoped_popup.h"
#include "core/text_output.h"
#include "jobs/user_scan.h"
#include "listing/abort_poll.h"
#include "listing/listing.h"
#include "listing/listed_users.h"
#include "listing/listing_entry.h"
#include "listing/name_sort.h"

namespace tb {

namespace {

constexpr int kPrinterTestSeconds = 1;
constexpr std::int64_t kBytesPerListedUser = 550;
constexpr std::int32_t kPointerRecordsPerRead = 4096;
// An entry on the disk takes well under a microsecond: the disk listing asks its AbortPoll once
// in so many entries, and brings the running number on the screen up to date as often (the
// screen is presented a few times a second anyway). The printer is slow enough to look for
// the abort keys before every entry.
constexpr std::int32_t kDiskEntriesPerPoll = 16;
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
  const ScopedPopup popup(p, x1, 17, x2, 22, kRed, title);
  console.GoTo(3, 2);
  console.WriteLine(text);
  console.WriteLine();
  console.Write(prompt);
  FlushKeyboard(p);
  console.ReadKey();
  FlushKeyboard(p);
}

// Writes a printer line when the printer is ready for it; a line it is not ready for is left out.
void PrintLineWhenReady(Program& p, std::string_view text) {
  if (!PrinterReady(p, kPrinterTimeoutSeconds)) return;
  std::string line(text);
  line += "\r\n";
  (void)p.printer.Write(line);
}

// Forms the sort keys of the names of TBUSERS.PTR, a block of records at a time. False when a
// read failed.
bool ReadNames(Program& p, NameKeys& keys, AbortPoll& poll) {
  RecordFile& pointers = p.pointerFile;
  // The names as they are now: a restore or another editor's F9 may have appended users since.
  pointers.Forget();
  p.userFile.Forget();
  keys.Reserve(static_cast<std::size_t>(pointers.Count()));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kPointerRecordsPerRead) * kPointerRecordSize);
  pointers.Seek(0);
  while (!poll.Stopped()) {
    const std::int32_t got = pointers.ReadRecords(block.data(), kPointerRecordsPerRead);
    if (got < 0) return false;
    if (got == 0) break;
    for (std::int32_t k = 0; k < got; ++k) keys.Add(StringAt(&block[static_cast<std::size_t>(k) * kPointerRecordSize], 0, 30));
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

// Lists the users in the order of their record indexes.
void ListUsers(Program& p, const std::vector<std::int32_t>& order, ListingOutput output, AbortPoll& poll,
               bool& abortFlag) {
  const bool toDisk = output == ListingOutput::Disk;
  Console& console = p.console;
  console.Write(toDisk ? "  Writing Record:" : "  Printing Record:");
  TextOutput listing;
  if (toDisk) CreateListingFile(p, listing);
  std::int32_t page = 1;
  if (!toDisk) PrintListingHeader(p, false, page);
  int lineCount = kFirstLineCount;
  std::int32_t lastListed = -1;
  {
    ListedUsers users(p, order, poll);
    const std::int32_t count = static_cast<std::int32_t>(order.size());
    for (std::int32_t i = 1; i <= count; ++i) {
      if (!abortFlag) {
        if (!toDisk) {
          AbortKeyPressed(p, abortFlag);
        } else if ((i - 1) % kDiskEntriesPerPoll == 0) {
          (void)poll.Stopped();
        }
      }
      if (abortFlag) break;
      const std::int32_t index = order[static_cast<std::size_t>(i) - 1];
      const std::uint8_t* listed = users.At(static_cast<std::size_t>(i) - 1);
      if (listed == nullptr) break;
      lastListed = index;
      if (!toDisk || i % kDiskEntriesPerPoll == 0 || i == count) {
        console.GoTo(toDisk ? kDiskNumberColumn : kPrinterNumberColumn, kProgressRow);
        console.Write(NumberText(i));
        console.WriteLine();
      }
      if (toDisk) {
        WriteListingEntry(listing, i, index, listed);
      } else {
        PrintListingEntry(p, i, index, listed, abortFlag);
      }
      lineCount += kLinesPerEntry;
      if (lineCount >= kPageFull && !toDisk) {
        // Due even after an entry the printer failed in: the flag is looked at on the next pass.
        lineCount = kFirstLineCount;
        ++page;
        PrintListingHeader(p, true, page);
      }
    }
  }
  // The record listed last is the current one afterwards, as after reading it, and the user
  // file stands behind it.
  if (lastListed >= 0) {
    UserRecordBytes last;
    if (!p.userFile.ReadFromDisk(lastListed, last.data())) FailOnFile(p.userFile.Path(), p.userFile.LastError());
    p.recordBuffer = DecodeUserRecord(last.data());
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

std::optional<ListingOutput> ChooseListingOutput(Program& p) {
  StatusMessage(p, "<P>... Printer   <D>... Disk  <Q>... Quit ");
  FlushKeyboard(p);
  int key = 0;
  do {
    key = UpperKey(p.console.ReadKey());
  } while (key != kKeyEsc && key != 'D' && key != 'P' && key != 'Q');
  if (key == 'Q' || key == kKeyEsc) return std::nullopt;
  if (key == 'P') {
    if (PrinterReady(p, kPrinterTestSeconds)) return ListingOutput::Printer;
    // Whatever the test started (a print command) ends here.
    (void)p.printer.Close();
    ShowRefusal(p, 18, 62, "Printer Not Responding", "Printer is not responding - Aborting!",
                "  Press your favorite key to continue ");
    return std::nullopt;
  }
  (void)p.fs.Remove(p.names.listingFile);
  // 64-bit on both sides: today's disks hold more free bytes than a signed 32-bit figure.
  const std::int64_t needed = static_cast<std::int64_t>(p.userFile.Count()) * kBytesPerListedUser;
  if (p.fs.FreeBytes(p.DataDirectory()) >= needed) return ListingOutput::Disk;
  ShowRefusal(p, 17, 63, "Insufficient Disk Space", "Insufficient disk space to write file!",
              "   Press your favorite key to continue ");
  return std::nullopt;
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

void SortUsersFile(Program& p, ListingOutput output) {
  const bool toDisk = output == ListingOutput::Disk;
  Console& console = p.console;
  bool abortFlag = false;
  AbortPoll poll(p, abortFlag);
  SetCursorVisible(p, false);
  ScopedPopup popup(p, 17, 14, 63, 22, kBlue, "Sort Users File");
  console.GoTo(3, 2);
  console.WriteLine("Reading TBUSERS.PTR...");

  bool namesRead = true;
  std::string printerFailure;
  {
    std::vector<std::int32_t> order;
    {
      NameKeys keys;
      namesRead = ReadNames(p, keys, poll);
      if (namesRead && !abortFlag) {
        console.WriteLine("  Sorting names, please stand by... ");
        // The sort asks every few microseconds; the poll looks at the keyboard by the clock.
        order = SortNameKeys(std::move(keys), abortFlag, [&poll](bool&) { (void)poll.Stopped(); });
      }
    }
    if (namesRead && !abortFlag) ListUsers(p, order, output, poll, abortFlag);
  }
  if (!toDisk) {
    // The end of the job, however the listing ended (the test of the output choice may have
    // started a print command): the command now takes its last input and ends. A job that
    // failed is no finished listing.
    printerFailure = p.printer.Close();
    if (!printerFailure.empty()) abortFlag = true;
  }
  if (namesRead && !abortFlag) {
    if (toDisk) console.WriteLine("  Created TBUSERS.TXT");
    console.WriteLine();
    console.Write("  Please your favorite key to continue...");
    console.ReadKey();  // taken with the rest by the flush below
  }
  popup.Close();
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
