#pragma once
// How a pack puts its two new files in place of TBUSERS.DAT and TBUSERS.MSG: both or neither,
// whichever step fails and whenever the process is killed, so that record n of the one file
// always belongs to record n of the other.
#include <cerrno>
#include <memory>
#include <string>

#include "host/file_system.h"

namespace tb {

// The two files a pack replaces and its temporaries, as whole paths. Each temporary lies
// beside the file it replaces: a file the sysop linked elsewhere (another disk, too) is
// replaced where it lies.
struct PackFiles {
  std::string directory;           // the data directory
  std::string userFile;            // TBUSERS.DAT
  std::string lastMessageFile;     // TBUSERS.MSG
  std::string newUserFile;         // TBUSERS.NEW
  std::string newLastMessageFile;  // TBUSERS.$EW
};

// The files of a pack in a data directory, each name found whatever its case.
PackFiles PackFilesIn(host::FileSystem& fs, const std::string& directory);

// Creates an output file under a name that must be new: what lies under the name (a file left
// behind, or a link someone put there) is removed first, and the file is never written through
// a link. nullptr and the errno when it cannot be made.
std::unique_ptr<host::File> CreateFreshFile(host::FileSystem& fs, const std::string& path, int& error);

// The error of a pack on a file system that cannot exchange two names in one step: there the
// pair could be seen half replaced, so the pack refuses (its text says why and what to do).
inline constexpr int kNoAtomicExchange = ENOTSUP;

// The text of a pack's error: the system's text, or for kNoAtomicExchange what it means.
std::string PackErrorText(int error);

// Puts the written and flushed temporaries in place of the two files in one exchange each (a
// file the sysop links to is replaced where it lies), makes that durable and removes the
// temporaries, which then hold the old files. 0, or the errno and in failedPath the file it
// concerns: then both files are as they were and the temporaries are gone.
int ReplaceBothFiles(host::FileSystem& fs, const PackFiles& files, std::string& failedPath);

// True when a temporary of a pack is there (a pack runs, or one was killed): only then is
// there anything to recover.
bool PackLeftSomething(host::FileSystem& fs, const PackFiles& files);

// At start-up and before a pack: a pack that was killed between its two exchanges is put back,
// so the two files agree again, and temporaries left behind are removed.
void RecoverInterruptedPack(host::FileSystem& fs, const PackFiles& files);

}  // namespace tb
