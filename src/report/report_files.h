#pragma once
// The data files as the reports read them: opened read-only, their size taken once, read in
// large blocks at given offsets (several threads may read one file at once).
#include <cstdint>
#include <memory>
#include <string>

#include "host/file_system.h"

namespace tb {

struct OpenedFile {
  std::string path;
  std::string name;  // as found in the directory, for the report
  std::unique_ptr<host::File> file;
  std::int64_t size = 0;
};

// Opens the data file name of directory (found whatever its case) read-only; false, with the
// line for standard error, when it cannot be opened or its size not be told.
bool OpenDataFile(host::FileSystem& fs, const std::string& directory, const char* name, OpenedFile& opened,
                  std::string& error);

// Reads n bytes at offset; false, with the line for standard error, when they cannot all be read.
bool ReadWhole(OpenedFile& opened, std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::string& error);

}  // namespace tb
