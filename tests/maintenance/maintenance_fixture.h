#pragma once
// The editor with the maintenance functions bound, on a memory console whose every screen is
// kept, for the tests of the functions a sysop reaches from the function keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/program.h"
#include "editor/editor.h"
#include "editor/editor_loop.h"
#include "editor/record_screen.h"
#include "maintenance/duplicates.h"
#include "maintenance/maintenance.h"
#include "support/program_fixture.h"
#include "support/screen_log.h"

namespace tb::test {

class MaintenanceTest : public ::testing::Test {
 protected:
  MaintenanceTest() {
    // The same run as the fixture's, on a console that keeps its screens.
    f.program = std::make_unique<Program>(log, f.clock, f.fs, f.printer, f.program->settings,
                                          std::vector<std::string>{});
    f.program->SetHomeDirectory(f.dir.Path());
    editor = std::make_unique<Editor>(*f.program);
  }

  ProgramFixture f;
  ScreenLog log{f.backend};
  std::unique_ptr<Editor> editor;

  Program& P() { return f.P(); }
  Editor& E() { return *editor; }

  // The files of these users, opened; the record screen drawn; the commands bound.
  void Start(const std::vector<UserRecord>& users) {
    f.WriteAndOpenFiles(users);
    Program& p = P();
    p.console.ClearWindow();
    DrawRecordTemplate(p);
    RegisterEditorCommands(E());
    RegisterMaintenanceCommands(E());
  }

  // Types the keys (text as characters) and runs the editor until they end with its Q.
  void Type(const std::string& text) { f.backend.Type(text); }
  void Extended(int code) { f.backend.TypeExtended(code); }
  void RunEditor() {
    f.backend.Type("q");
    RunRecordEditor(E());
    EXPECT_EQ(f.backend.KeysLeft(), 0u);
  }

  std::string Header() const { return f.Row(1, 30, 80); }
  std::string ShownName() const { return f.Row(2, 20, 49); }

  // Whether any screen presented during the run showed the text (a message during a pause).
  bool EverPresented(const std::string& text) const {
    for (const host::ScreenGrid& screen : log.Presented()) {
      for (int row = 1; row <= host::kScreenRows; ++row) {
        if (RowOf(screen, row).find(text) != std::string::npos) return true;
      }
    }
    return false;
  }

  // The three files as they lie on disk.
  std::vector<std::vector<std::uint8_t>> Files() const {
    return {ReadFileBytes(f.dir.File("TBUSERS.DAT")), ReadFileBytes(f.dir.File("TBUSERS.PTR")),
            ReadFileBytes(f.dir.File("TBUSERS.MSG"))};
  }
};

}  // namespace tb::test
