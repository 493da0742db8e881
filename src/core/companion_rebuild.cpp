#include "core/companion_rebuild.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/program_end.h"
#include "core/user_record.h"
#include "host/process.h"

namespace tb {
namespace {

// User records read at a time (about 64 KB), and the companion bytes collected before a
// write: whole blocks, so a rebuild costs a few hundred calls, not one per record.
constexpr std::int32_t kUsersPerRead = 208;
constexpr std::size_t kWriteBlockBytes = 256 * 1024;
// Dots go out at most this often: one write per frame of the terminal, not one per user.
constexpr std::int64_t kDotFrameMs = 16;

// The dots of the console form of a rebuild, collected and sent a frame at a time.
class ProgressDots {
 public:
  ProgressDots(Program& p, bool on) : p_(p), on_(on), lastMs_(p.clock.MonotonicMs()) {}
  void Add(std::int32_t n) {
    if (on_) pending_ += n;
  }
  void SendIfDue() {
    if (pending_ > 0 && p_.clock.MonotonicMs() - lastMs_ >= kDotFrameMs) Send();
  }
  void Send() {
    if (pending_ == 0) return;
    p_.console.Write(std::string(static_cast<std::size_t>(pending_), '.'));
    pending_ = 0;
    lastMs_ = p_.clock.MonotonicMs();
  }

 private:
  Program& p_;
  bool on_;
  std::int64_t lastMs_;
  std::int32_t pending_ = 0;
};

}  // namespace

void WriteCompanionRecords(Program& p, const CompanionRebuild& rebuild, host::ReplacedFile& replacement) {
  const std::string& path = replacement.TargetPath();
  std::vector<std::uint8_t> users(static_cast<std::size_t>(kUsersPerRead) * kUserRecordSize);
  std::vector<std::uint8_t> out;
  out.reserve(kWriteBlockBytes + static_cast<std::size_t>(kUsersPerRead) * rebuild.recordSize);
  std::uint64_t written = 0;
  auto writeOut = [&] {
    if (out.empty()) return;
    if (int error = replacement.File().WriteAt(written, out.data(), out.size()); error != 0) {
      FailOnFile(path, error);
    }
    written += out.size();
    out.clear();
  };
  auto add = [&](const std::uint8_t* user) {
    const std::size_t at = out.size();
    out.resize(at + rebuild.recordSize);
    rebuild.encode(user, out.data() + at);
  };

  ProgressDots dots(p, rebuild.progressDots);
  UserRecordBytes last{};
  bool any = false;
  p.userFile.Seek(0);
  while (!p.userFile.AtEnd()) {
    // A SIGTERM or SIGHUP ends the run here; the new file is dropped and the old one stays.
    if (const int signal = host::TerminationRequested(); signal != 0) EndProgram(128 + signal);
    const std::int32_t first = p.userFile.Position();
    const std::int32_t got = p.userFile.ReadRecords(users.data(), kUsersPerRead);
    if (got > 0) {
      for (std::int32_t i = 0; i < got; ++i) add(&users[static_cast<std::size_t>(i) * kUserRecordSize]);
      std::copy_n(&users[static_cast<std::size_t>(got - 1) * kUserRecordSize], kUserRecordSize, last.begin());
      any = true;
      dots.Add(got);
    } else {
      // The block cannot be read whole: record by record, each one that fails stepped past
      // or fatal.
      p.userFile.Seek(first);
      if (!p.userFile.TryRead(last.data())) {
        if (!rebuild.skipUnreadable) FailOnFile(p.userFile.Path(), p.userFile.LastError());
        p.userFile.Seek(first + 1);
        continue;
      }
      add(last.data());
      any = true;
      dots.Add(1);
    }
    if (out.size() >= kWriteBlockBytes) writeOut();
    dots.SendIfDue();
  }
  writeOut();
  dots.Send();
  if (any) p.recordBuffer = DecodeUserRecord(last.data());
}

}  // namespace tb
