#include "converter/converter.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "converter/command_line.h"
#include "converter/listing_reader.h"
#include "converter/pcb_user_record.h"
#include "converter/pcb_users_output.h"
#include "host/file_system.h"
#include "host/process.h"

namespace tb::converter {

namespace {

constexpr int kLightBlue = 9;
constexpr int kLightCyan = 11;
constexpr int kBrightWhite = 15;
constexpr char kDoubleLine = static_cast<char>(205);
constexpr int kOutcomeRow = 12;  // the row below the frame's lower line

std::string UsersWritten(std::int64_t count, const std::string& path) {
  return std::to_string(count) + (count == 1 ? " user" : " users") + " written to " + path;
}

std::string CannotText(const std::string& what, const std::string& path, int error) {
  if (error == host::kNotRegularFile) return path + " is not a regular file";
  return "cannot " + what + " " + path + ": " + host::ErrorText(error);
}

void DrawFrame(ConverterScreen& screen) {
  const std::string title = "<< Tambrell To PCBoard Users File Conversion Utility v1.0 >>";
  screen.SetColour(kBrightWhite);
  screen.MoveTo(static_cast<int>(host::kScreenColumns - title.size()) / 2 + 1, 1);
  screen.Write(title);
  screen.SetColour(kLightBlue);
  const std::string line(host::kScreenColumns, kDoubleLine);
  screen.MoveTo(1, 2);
  screen.Write(line);
  screen.MoveTo(1, 11);
  screen.Write(line);
  screen.SetColour(kBrightWhite);
}

// The listed user in rows 4 to 9, as far as the entry was read: the name first name first
// (without its fill), the other values as they stood in their columns.
void ShowListingEntry(ConverterScreen& screen, const ListingEntry& entry, std::string_view name) {
  if (entry.valueLinesRead < 1) return;
  screen.SetColour(kLightCyan);
  screen.MoveTo(1, 4);
  screen.BlankLines(6, 57);
  screen.MoveTo(1, 4);
  // The lines each value line read gives: two from each of the first two, one from the
  // others, and the empty ones after the last.
  const LabelledValue lines[] = {
      {"User Name: ", name},
      {"Phone #  : ", entry.phone},
      {"Address  : ", entry.address},
      {"Birthday : ", entry.birthday},
      {"Password : ", screen.ShowsSecrets() ? std::string_view(entry.password) : "(not shown)"},
      {"Security : ", entry.securityText},
      {"", ""},  // two empty lines below a whole entry
      {"", ""},
  };
  constexpr std::size_t kShown[] = {0, 2, 4, 5, 8};
  screen.WriteLabelledLines(std::span(lines, kShown[std::min(entry.valueLinesRead, 4)]));
}

// The conversion loop: each entry read, shown and written, until the input ends. Why it
// stopped before the end of the input, or an empty text at the normal end.
std::string ConvertListing(ListingLines& lines, PcbUsersOutput& records, ConverterScreen& screen,
                           const ConverterNames& names) {
  bool firstEntryRead = false;
  std::int64_t entryNumber = 0;
  ListingEntry entry;
  std::string room;  // for the name first name first
  for (;;) {
    if (const int signal = host::TerminationRequested(); signal != 0) {
      return "ended by signal " + std::to_string(signal);
    }
    ++entryNumber;
    const EntryRead read = ReadListingEntry(lines, firstEntryRead, entry);
    if (room.size() <= entry.nameField.size()) room.resize(entry.nameField.size() + 1);
    const std::string_view name = PcbUserNameIn(entry.nameField, room.data());
    ShowListingEntry(screen, entry, name);
    if (read == EntryRead::InputEnded) return std::string();
    if (read == EntryRead::CutShort) {
      return names.input + " ends inside entry " + std::to_string(entryNumber) + " (line " +
             std::to_string(lines.LinesRead()) + ")";
    }
    if (read == EntryRead::ReadError) return CannotText("read", names.input, lines.Error());
    const std::optional<std::uint8_t> level = ConvertedSecurityLevel(entry.securityText);
    if (!level) {
      return "entry " + std::to_string(entryNumber) + " has security level " +
             std::string(TrimBlanks(entry.securityText)) + ", outside 0 to 255";
    }
    EncodeListedUser(entry, name, *level, records.RecordRoom());
    if (const int failed = records.AddRecord()) {
      return CannotText("write", names.output, failed);
    }
    screen.Flush();
  }
}

}  // namespace

std::string PartialOutputName(const std::string& output) { return output + ".partial"; }

void ShowConverterUsage(ConverterScreen& screen) {
  screen.Clear();
  screen.SetColour(kBrightWhite);
  screen.WriteLine("ERROR! You must specify a command line with TB2PCB for it to work properly!");
  for (int i = 0; i < 3; ++i) screen.WriteLine();
  screen.SetColour(kLightCyan);
  screen.WriteLine("Syntax:");
  screen.WriteLine();
  screen.WriteLine("d:\\path\\TB2PCB.EXE d:\\path\\TBUSERS.TXT d:\\path\\USERS.");
  for (int i = 0; i < 3; ++i) screen.WriteLine();
  screen.SetColour(kLightBlue);
}

int RunConverter(const std::vector<std::string>& arguments, host::FileSystem& fs,
                 ConverterScreen& screen, const OutputSink& errors) {
  const ConverterNames names = SplitCommandLine(arguments);
  if (names.input.empty() || names.output.empty()) {
    ShowConverterUsage(screen);
    screen.Close();
    return kExitUsage;
  }

  screen.Clear();
  auto cannot = [&](const std::string& text) {
    screen.Close();
    errors("tb2pcb: " + text + "\n");
    return kExitCannotOpen;
  };
  int error = 0;
  const std::unique_ptr<host::File> input = fs.Open(names.input, host::OpenMode::ReadOnly, error);
  if (input == nullptr) return cannot(CannotText("open", names.input, error));
  // Only now, with the input open, is a new output begun; the old one stays until the end.
  PcbUsersOutput records;
  if ((error = records.Begin(fs, names.output)) != 0) {
    return cannot(CannotText("create", names.output, error));
  }

  DrawFrame(screen);
  screen.Flush();

  std::uint64_t offset = 0;
  ListingLines lines([&](char* buffer, std::size_t n) {
    const std::int64_t got = input->ReadAt(offset, buffer, n);
    if (got > 0) offset += static_cast<std::uint64_t>(got);
    return got;
  });
  std::string stopped = ConvertListing(lines, records, screen, names);
  if (const int failed = records.Flush(); failed != 0 && stopped.empty()) {
    stopped = CannotText("write", names.output, failed);
  }
  const std::int64_t written = records.RecordsWritten();
  std::vector<std::string> outcome;
  if (stopped.empty()) {
    if (const int failed = records.Commit(); failed != 0) {
      stopped = CannotText("write", names.output, failed);
    } else {
      outcome.push_back(UsersWritten(written, names.output) + ".");
    }
  } else {
    // Only a whole conversion replaces the users file; what this one made is kept apart.
    const std::string partial = PartialOutputName(names.output);
    if (const int failed = records.KeepAs(partial); failed != 0) {
      outcome.push_back(CannotText("write", partial, failed) + ".");
    } else {
      outcome.push_back(UsersWritten(written, partial) + ".");
    }
  }
  if (!stopped.empty()) outcome.push_back(names.output + " was not replaced.");

  // The closing path, then the outcome below the frame, where the shell's prompt follows it.
  screen.MoveTo(1, 4);
  screen.BlankLines(6, 65);
  screen.MoveTo(1, 6);
  screen.SetColour(kBrightWhite);
  if (!stopped.empty()) screen.WriteLine("Conversion stopped: " + stopped + ".");
  screen.MoveTo(1, kOutcomeRow);
  for (const std::string& line : outcome) screen.WriteLine(line);
  screen.Close();
  return stopped.empty() ? kExitDone : kExitStopped;
}

}  // namespace tb::converter
