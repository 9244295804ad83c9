// The serial device pulled out and plugged back (the link that KORVANEL_COM1
// names loses its pseudo-terminal, then points at a new one) while the board
// floods the terminal and while an upload waits on a board that stopped
// reading, or missing when the terminal opens and plugged in later. The
// program neither crashes nor hangs: it says in a French line
// that the line is gone and that it is back, the line works again both ways
// by itself, and the user leaves normally with the terminal as it was.
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

class PulledLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Directory.Path.empty());
    Directory.Write("CONFIG.CFG", StandardSettings());
    std::string records;
    for (int i = 0; i < 4000; ++i) records += "S113" + std::string(36, '0') + "EC\r\n";
    Directory.Write("PROG.S19", records + "S9030000FC\r\n");
    ASSERT_TRUE(Board.Ok());
    ASSERT_TRUE(Program.Start({Directory.Path, {"KORVANEL_COM1=" + Directory.File("com1")}})) << Program.Problem;
    ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
  }

  void OpenTerminal() {
    Program.Type("3");
    ASSERT_TRUE(TerminalIsUp(Program, Board, 'x', 10000)) << "the terminal does not reach the board";
  }

  // Pulls the device, lets the program live without it, and plugs it back.
  void PullAndReturn(size_t mark) {
    Board.Pull();
    EXPECT_TRUE(Program.WaitForText("indisponible", 5000, mark)) << "the user is not told the line is gone";
    SleepMs(1500);
    ASSERT_EQ(waitpid(Program.Pid, nullptr, WNOHANG), 0) << "the program ended while the line was gone";
    size_t back = Program.Mark();
    Board.Return();
    ASSERT_TRUE(Board.Ok());
    EXPECT_TRUE(Program.WaitForText("retablie", 5000, back)) << "the user is not told the line is back";
  }

  // Both ways work on the new device, then the user leaves by the menus.
  void ExpectLineWorksAndLeave() {
    EXPECT_TRUE(TerminalIsUp(Program, Board, 'k', 10000)) << "typed keys do not reach the returned board";
    size_t mark = Program.Mark();
    Board.Send("zqwvy");
    EXPECT_TRUE(Program.WaitForText("zqwvy", 5000, mark)) << "what the returned board sends is not shown";
    mark = Program.Mark();
    Program.TypeEsc();
    ASSERT_TRUE(Program.WaitForText("communication", 5000, mark)) << "no communication menu";
    mark = Program.Mark();
    Program.Type("3");
    ASSERT_TRUE(Program.WaitForText("choix:", 5000, mark)) << "no main menu after the communication screen";
    Program.Type("7");
    EXPECT_EQ(Program.WaitForExit(10000), 0);
    EXPECT_EQ(Program.SettingsNow(), Program.SettingsBefore);
    EXPECT_EQ(Board.LineSettings(), Board.LineSettingsBefore) << "the returned line's settings were not given back";
  }

  ScratchDirectory Directory;
  PullableBoard Board{Directory.File("com1")};
  KorvanelOnPty Program;
};

TEST_F(PulledLine, DuringABurstComesBackByItself) {
  OpenTerminal();
  if (HasFatalFailure()) return;
  size_t mark = Program.Mark();
  Board.StartBurst();
  ASSERT_TRUE(Program.WaitForText("0123456789ABCDEF", 5000, mark)) << "the burst is not shown";
  SleepMs(300);
  mark = Program.Mark();
  PullAndReturn(mark);
  if (HasFatalFailure()) return;
  ExpectLineWorksAndLeave();
}

TEST_F(PulledLine, MissingWhenTheTerminalOpensComesWhenPluggedIn) {
  Board.Pull();
  size_t mark = Program.Mark();
  Program.Type("3");
  EXPECT_TRUE(Program.WaitForText("indisponible", 5000, mark)) << "the user is not told the line is missing";
  mark = Program.Mark();
  Board.Return();
  ASSERT_TRUE(Board.Ok());
  EXPECT_TRUE(Program.WaitForText("retablie", 5000, mark)) << "the user is not told the line is there";
  ExpectLineWorksAndLeave();
}

TEST_F(PulledLine, DuringAnUploadEndsTheUploadAndComesBackByItself) {
  size_t mark = Program.Mark();
  Program.Type("4");
  ASSERT_TRUE(Program.WaitForText("Quelle", 5000, mark)) << "no work file dialog";
  Program.Type("PROG\r");
  OpenTerminal();
  if (HasFatalFailure()) return;
  mark = Program.Mark();
  Program.TypeEsc();
  ASSERT_TRUE(Program.WaitForText("communication", 5000, mark)) << "no communication menu";
  Program.Type("1");
  ASSERT_TRUE(Board.WaitForReceived("S113", 5000)) << "the upload did not begin";
  Board.HoldReading(true);
  SleepMs(300);  // the line's buffers fill; the upload waits for the board
  mark = Program.Mark();
  PullAndReturn(mark);
  if (HasFatalFailure()) return;
  ExpectLineWorksAndLeave();
}

}  // namespace
}  // namespace faults
