// The communication screen run as the whole program on the headless backend,
// the board at the far end of a pseudo-terminal: keys and their echo, received
// bytes in the terminal area, the menu, uploads (whole lines without their
// ends, whatever ends them, a missing file, another base name), bytes and keys
// that wait, a long burst shown completely and in order, notices for a missing
// or lost device, and the port closed when a break ends the program inside the
// screen.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "screen/field_editor.h"
#include "screen/windows.h"
#include "serial/driver.h"
#include "settings/settings.h"
#include "shell/main_menu.h"
#include "tests/serial/pty_board.h"
#include "tests/support/scratch.h"

namespace {

constexpr uint8_t Esc = 27;

std::string Config(const char* localEcho) {
  return std::string("vi\r\nAS11\r\n1\r\n9600\r\nN\r\n8\r\n1\r\n") + localEcho + "\r\nHP\r\n";
}

// The terminal area (columns 2 to 79, rows 2 to 24) as one string, row after row.
std::string TerminalArea() {
  std::string text;
  for (int row = 2; row <= 24; ++row) text += ScreenRow(row, 2, 79);
  return text;
}

bool AreaShows(const std::string& text) { return TerminalArea().find(text) != std::string::npos; }

class CommunicationScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Board.Ok());
    WriteFile("CONFIG.CFG", Config("N"));
    setenv("KORVANEL_COM1", Board.SlavePath.c_str(), 1);
  }
  void TearDown() override { unsetenv("KORVANEL_COM1"); }
  void WriteFile(const std::string& name, const std::string& content) { WriteHostFile(Directory / name, content); }
  // Back from the terminal to the main menu, and the end.
  static void Leave(HeadlessBackend& backend) { backend.Keys({Esc}).Keys("3").Keys("7"); }

  PtyBoard Board;
  ScratchDir Scratch;
  const std::filesystem::path& Directory = Scratch.Path;
  InsideDirectory Inside{Directory};
};

TEST_F(CommunicationScreenTest, EveryKeyButEscGoesToTheBoardAsOneByte) {
  struct Case {
    const char* LocalEcho;
    bool Echoed;
  };
  const Case cases[] = {{"O", true}, {"o", true}, {"N", false}};
  const std::string sent = std::string("a\r\x03", 3) + std::string("\0H", 2);  // a, Enter, Ctrl-C, Up
  for (const Case& c : cases) {
    SCOPED_TRACE(c.LocalEcho);
    WriteFile("CONFIG.CFG", Config(c.LocalEcho));
    Board.ForgetReceived();
    HeadlessBackend backend;
    std::string row2, row3;
    backend.Keys("3").Keys({'a', 13, 3, 0, 72}).WaitFor([&] { return Board.ReceivedCount() >= 5; });
    backend.Then([&] {
      row2 = ScreenRow(2, 2, 5);
      row3 = ScreenRow(3, 2, 5);
    });
    Leave(backend);
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_FALSE(backend.TimedOut);
    EXPECT_EQ(Board.Received(), sent) << "Esc is never sent";
    if (c.Echoed) {
      EXPECT_EQ(row2, "a   ") << "Enter echoes a line end";
      EXPECT_EQ(row3, std::string("\x03\0H ", 4));
    } else {
      EXPECT_EQ(row2 + row3, std::string(8, ' '));
    }
  }
}

TEST_F(CommunicationScreenTest, ReceivedBytesShowInTheTerminalAreaAsWriteCharMakesThem) {
  HeadlessBackend backend;
  std::vector<uint8_t> cells;
  bool topStillShown = true;
  std::string frame;
  std::string lineEnds;
  for (int i = 0; i < 23; ++i) lineEnds += "\r\n";
  backend.Keys("3").Then([&] { Board.Send(std::string("AB\r\nC\bD\a\0\xB0", 10)); });
  backend.WaitFor([] { return CellChar(4, 3) == 0xB0; }).Then([&] {
    cells = {CellChar(2, 2), CellChar(3, 2), CellChar(2, 3), CellChar(3, 3), CellChar(4, 3), CellAttr(2, 3)};
    Board.Send("\r\ntop" + lineEnds + "bottom");
  });
  backend.WaitFor([] { return ScreenRow(24, 2, 7) == "bottom"; }).Then([&] {
    topStillShown = AreaShows("top") || AreaShows("AB");
    frame = ScreenRow(1, 1, 2) + ScreenRow(25, 1, 2);
  });
  Leave(backend);
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_FALSE(backend.TimedOut);
  EXPECT_EQ(cells, (std::vector<uint8_t>{'A', 'B', 'D', 0, 0xB0, 0x1F})) << "CR, LF and BS move, 0 is a glyph";
  EXPECT_EQ(std::count(backend.Events.begin(), backend.Events.end(), HeadlessEvent{HeadlessEvent::Bell, 0}), 1);
  EXPECT_FALSE(topStillShown) << "the area scrolled up";
  EXPECT_EQ(frame, "\xD5\xCD\xD4\xCD") << "inside the frame only";
}

TEST_F(CommunicationScreenTest, MenuShowsItsChoicesWhileBytesWaitInTheRing) {
  HeadlessBackend backend;
  std::vector<std::string> menu;
  std::string whileMenu;
  backend.Keys("3").Keys({Esc}).Then([&] { Board.Send("late"); });
  backend.WaitFor([] { return ReceiveRing.Count.load() == 4; }).Then([&] {
    for (int row : {7, 10, 12, 14, 18}) menu.push_back(ScreenRow(row, 27, 56));
    whileMenu = ScreenRow(2, 2, 5);
  });
  backend.Keys("x").WaitFor([] { return ScreenRow(2, 2, 5) == "late"; });
  Leave(backend);
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_FALSE(backend.TimedOut) << "the bytes show once the terminal runs again";
  EXPECT_EQ(menu, (std::vector<std::string>{
                      "  Menu de communication       ", "1-> Transfere un fichier      ",
                      "2-> Changer le nom du Fichier ", "3-> Quitter la communication  ",
                      "       Votre Choix:           "}));
  EXPECT_EQ(whileMenu, "    ");
}

// An S1 record of the given data bytes at address, with its checksum.
std::string S1Record(int address, const std::vector<uint8_t>& data) {
  char hex[16];
  int count = static_cast<int>(data.size()) + 3;
  int sum = count + (address >> 8) + (address & 0xFF);
  std::snprintf(hex, sizeof hex, "S1%02X%04X", count, address);
  std::string record = hex;
  for (uint8_t byte : data) {
    std::snprintf(hex, sizeof hex, "%02X", byte);
    record += hex;
    sum += byte;
  }
  std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFF);
  return record + hex;
}

// A 68HC11 program: LDX #$1000, LDAA #$55, STAA $04,X, BRA *-2 (then its data).
const std::vector<uint8_t> Program = {0xCE, 0x10, 0x00, 0x86, 0x55, 0xA7, 0x04, 0x20, 0xFC};
const std::string S0 = "S00600004844521B";
const std::string S9 = "S9030000FC";

TEST_F(CommunicationScreenTest, UploadSendsEveryLineWholeWithoutItsLineEnd) {
  const std::string code = S1Record(0x2000, Program);
  std::vector<uint8_t> sixtyFour(64);
  for (size_t i = 0; i < sixtyFour.size(); ++i) sixtyFour[i] = static_cast<uint8_t>(i * 5);
  const std::string long138 = S1Record(0x2100, sixtyFour);  // 64 data bytes a record, as srec_cat writes them
  const std::string line10000 = "S1" + std::string(9998, '7');
  struct Case {
    const char* Why;
    std::string File, Sent;
  } cases[] = {
      {"CR LF", S0 + "\r\n" + code + "\r\n" + S9 + "\r\n", S0 + code + S9},
      {"LF", S0 + "\n" + code + "\n" + S9 + "\n", S0 + code + S9},
      {"CR", S0 + "\r" + code + "\r" + S9 + "\r", S0 + code + S9},
      {"mixed, empty lines", S0 + "\n\r\n" + code + "\r\r\n\n" + S9 + "\n", S0 + code + S9},
      {"no line end at the end", S0 + "\n" + S9, S0 + S9},
      {"138-character records", long138 + "\n" + long138 + "\r\n" + S9 + "\n", long138 + long138 + S9},
      {"a 10 000-character line", line10000 + "\n" + S9 + "\n", line10000 + S9},
      {"0x1A ends the text", code + "\n\x1A" + S9 + "\n", code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    WriteFile("prog.s19", c.File);
    Board.ForgetReceived();
    HeadlessBackend backend;
    backend.Keys("4prog\r").Keys("3").Keys({Esc}).Keys("1");
    backend.WaitFor([&] { return Board.ReceivedCount() >= c.Sent.size(); });
    Leave(backend);
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_FALSE(backend.TimedOut) << "received " << Board.ReceivedCount() << " of " << c.Sent.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Board.Received(), c.Sent);
  }
}

// Sees the screen when the program pauses for the given time.
class PauseWatcher : public HeadlessBackend {
 public:
  void Sleep(int milliseconds, int wakeFd) override {
    if (milliseconds == WatchedPause) Seen = ScreenRow(12, 23, 57);
    HeadlessBackend::Sleep(milliseconds, wakeFd);
  }
  int WatchedPause = 3000;
  std::string Seen;
};

TEST_F(CommunicationScreenTest, MissingFileSaysSoWithToneAndPauseAndSendsNothing) {
  PauseWatcher backend;
  backend.Keys("3").Keys({Esc}).Keys("1");
  Leave(backend);
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_EQ(backend.Seen, "      Fichier Introuvable!...      ") << "C:\\.S19 does not exist";
  const std::vector<HeadlessEvent> expected = {{HeadlessEvent::Tone, 300},
                                               {HeadlessEvent::Pause, 100},
                                               {HeadlessEvent::Silence, 0},
                                               {HeadlessEvent::Pause, 3000}};
  EXPECT_NE(std::search(backend.Events.begin(), backend.Events.end(), expected.begin(), expected.end()),
            backend.Events.end());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Board.Received(), "");
}

// What is no plain file is not found: no open waits on a FIFO and no upload
// reads a device for ever.
TEST_F(CommunicationScreenTest, AnS19ThatIsNoPlainFileIsNotFound) {
  ASSERT_EQ(mkfifo((Directory / "fifo").c_str(), 0644), 0);
  struct Case {
    const char* Why;
    std::function<void(const std::filesystem::path&)> Make;
  } cases[] = {
      {"a FIFO", [](const std::filesystem::path& s19) { mkfifo(s19.c_str(), 0644); }},
      {"a link to a FIFO", [&](const std::filesystem::path& s19) { std::filesystem::create_symlink(Directory / "fifo", s19); }},
      {"a link to /dev/zero", [](const std::filesystem::path& s19) { std::filesystem::create_symlink("/dev/zero", s19); }},
      {"a directory", [](const std::filesystem::path& s19) { std::filesystem::create_directory(s19); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    std::filesystem::remove_all(Directory / "prog.S19");
    c.Make(Directory / "prog.S19");
    PauseWatcher backend;
    backend.Keys("4prog\r").Keys("3").Keys({Esc}).Keys("1");
    Leave(backend);
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(backend.Seen, "      Fichier Introuvable!...      ");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Board.Received(), "");
  }
}

TEST_F(CommunicationScreenTest, AnotherNameIsUploadedAndTheWorkFileNameKept) {
  WriteFile("OTHER.S19", "S1other\r\n");
  WriteFile("PROG.S19", "S1prog\r\n");
  HeadlessBackend backend;
  std::string dialog;
  std::string afterEsc;
  std::string nameAfter;
  backend.Keys("4prog\r").Keys("3").Keys({Esc}).Keys("2").Then([&] {
    dialog = ScreenRow(10, 31, 50) + "|" + ScreenRow(11, 31, 50) + "|" + ScreenRow(14, 36, 43);
  });
  backend.Keys({Esc}).Then([&] { afterEsc = Board.Received(); });  // Esc in the dialog: back to the terminal
  backend.Keys({Esc}).Keys("2").Keys("other\r");
  backend.WaitFor([&] { return Board.ReceivedCount() >= 7; });
  backend.Keys({Esc}).Keys("3").Then([&] { nameAfter = std::string(WorkFileName.View()); }).Keys("7");
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_FALSE(backend.TimedOut);
  EXPECT_EQ(dialog, "Quelle est le nom du|fichier a transferer|prog....") << "the field starts as last typed";
  EXPECT_EQ(afterEsc, "");
  EXPECT_EQ(Board.Received(), "S1other");
  EXPECT_EQ(nameAfter, "prog");
}

TEST_F(CommunicationScreenTest, TheNameDialogRefusesWhatIsNoBaseNameWithABeep) {
  std::filesystem::create_directory(Directory / "sub");
  WriteFile("sub/x.S19", "S1sub\r\n");
  WriteFile("a b.S19", "S1blank\r\n");
  WriteFile(".x.S19", "S1dot\r\n");
  WriteFile("x.S19", "S1x\r\n");
  for (std::string typed : {"sub/x", "sub\\x", "C:x", "/x", "a b", ".x", "a\tb"}) {
    SCOPED_TRACE(typed);
    HeadlessBackend backend;
    int depth = 0;
    bool beeped = false;
    // A tab cannot be typed in the field; the dialogs' shared input may still hold one.
    backend.Keys("3").Keys({Esc}).Then([&] { Assign(DialogInput, std::string_view(typed)); }).Keys("2\r").Then([&] {
      depth = WindowStack.Depth;
      beeped = std::count(backend.Events.begin(), backend.Events.end(), HeadlessEvent{HeadlessEvent::Tone, 200}) == 1;
    });
    backend.Keys({Esc});
    Leave(backend);
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_EQ(depth, 4) << "the name dialog is still open over the menu";
    EXPECT_TRUE(beeped);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Board.Received(), "");
  }
}

TEST_F(CommunicationScreenTest, KeysLeftFromTheMenuOrTheUploadAreSentAfterwards) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> MenuKeys;
    std::string Expected;
  };
  const Case cases[] = {
      {"typed during the upload", {'1', 'a', 'b'}, "S1dataab"},
      {"an extended key in the menu: its second code", {0, 59}, ";"},
  };
  WriteFile("prog.S19", "S1data\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Board.ForgetReceived();
    HeadlessBackend backend;
    backend.Keys("4prog\r").Keys("3").Keys({Esc}).Keys(std::string(c.MenuKeys.begin(), c.MenuKeys.end()));
    backend.WaitFor([&] { return Board.ReceivedCount() >= c.Expected.size(); });
    Leave(backend);
    EXPECT_EQ(RunKorvanel(backend), 0);
    EXPECT_FALSE(backend.TimedOut);
    EXPECT_EQ(Board.Received(), c.Expected);
  }
}

// Checks, on the receive thread, each byte as the handler stores it in the ring.
struct ArrivalCheck {
  std::string Expected;
  std::atomic<size_t> Arrived{0};
  std::atomic<size_t> Wrong{0};
} Arrivals;

void CheckingHandler(Registers& registers) {
  uint16_t before = ReceiveRing.WriteIndex;
  ReceiveHandler(registers);
  if (ReceiveRing.WriteIndex == before) return;  // the ring was full: the byte is offered again
  size_t n = Arrivals.Arrived.load();
  if (n >= Arrivals.Expected.size() || ReceiveRing.Bytes[before - 1] != static_cast<uint8_t>(Arrivals.Expected[n]))
    ++Arrivals.Wrong;
  Arrivals.Arrived.store(n + 1);
}

constexpr size_t BurstSize = 1024 * 1024;

TEST_F(CommunicationScreenTest, LongBurstIsShownCompletelyAndInOrder) {
  std::string burst(BurstSize, ' ');
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>(0x21 + i * 7 % 89);
  Arrivals.Expected = burst;
  Arrivals.Arrived = 0;
  Arrivals.Wrong = 0;
  std::thread board;
  HeadlessBackend backend;
  std::string area;
  int cursorColumn = 0;
  backend.Keys("3").Then([&] {
    SetInterruptVector(0x0C, CheckingHandler);
    board = std::thread([&] { Board.Send(burst); });
  });
  // Frames are held back while the line is busy, so the cursor is read once a frame has caught up.
  size_t tail = BurstSize % 78;
  backend.WaitFor([&] {
    return Arrivals.Arrived.load() == BurstSize && ReceiveRing.Count.load() == 0 &&
           backend.LastCursorColumn == static_cast<int>(2 + tail);
  }, 100000);
  backend.Then([&] {
    area = TerminalArea();
    cursorColumn = backend.LastCursorColumn;
  });
  Leave(backend);
  EXPECT_EQ(RunKorvanel(backend), 0);
  board.join();
  EXPECT_FALSE(backend.TimedOut);
  EXPECT_EQ(Arrivals.Arrived.load(), BurstSize);
  EXPECT_EQ(Arrivals.Wrong.load(), 0u);
  // Wrapping every 78 characters, the last row holds the stream's last N mod 78 bytes.
  std::string expected = burst.substr(BurstSize - tail - 22 * 78) + std::string(78 - tail, ' ');
  EXPECT_TRUE(area == expected) << "the last rows are out of step: a byte was lost or doubled";
  EXPECT_EQ(cursorColumn, static_cast<int>(2 + tail));
}

TEST_F(CommunicationScreenTest, MissingDeviceIsNamedOnTheScreen) {
  std::string path = (Directory / "ttyNONE").string();
  setenv("KORVANEL_COM1", path.c_str(), 1);
  HeadlessBackend backend;
  std::string notice = "*** Ligne COM1 (" + path + ") indisponible: peripherique absent ***";
  backend.Keys("3").Keys("abc").WaitFor([&] { return AreaShows(notice); });
  Leave(backend);
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_FALSE(backend.TimedOut);
  EXPECT_EQ(ScreenRow(2, 2, 79), std::string(78, ' ')) << "the notice starts on a new line";
}

TEST_F(CommunicationScreenTest, LostDeviceIsReportedAndTheLineComesBack) {
  std::string link = (Directory / "ttyBOARD").string();
  std::filesystem::create_symlink(Board.SlavePath, link);
  setenv("KORVANEL_COM1", link.c_str(), 1);
  PtyBoard second;
  ASSERT_TRUE(second.Ok());
  HeadlessBackend backend;
  backend.Keys("3").Then([&] { Board.Hangup(); });
  backend.WaitFor([&] { return AreaShows("*** Ligne COM1 (" + link + ") indisponible: deconnecte ***"); });
  backend.Then([&] {
    std::filesystem::remove(link);
    std::filesystem::create_symlink(second.SlavePath, link);
  });
  backend.WaitFor([&] { return AreaShows("*** Ligne COM1 (" + link + ") retablie ***"); }, 4000);
  backend.Keys("k").WaitFor([&] { return second.Received() == "k"; });
  Leave(backend);
  EXPECT_EQ(RunKorvanel(backend), 0);
  EXPECT_FALSE(backend.TimedOut);
}

TEST_F(CommunicationScreenTest, BreakInsideTheScreenClosesThePortFirst) {
  termios original;
  ASSERT_EQ(tcgetattr(Board.Slave, &original), 0);
  HeadlessBackend backend;
  bool openDuring = false;
  backend.Keys("3").Then([&] { openDuring = GetInterruptVector(0x0C) == &ReceiveHandler; });
  EXPECT_EQ(RunKorvanel(backend), 255) << "the script runs out: a break";
  EXPECT_TRUE(openDuring);
  EXPECT_NE(GetInterruptVector(0x0C), &ReceiveHandler) << "the saved vector is back";
  termios after;
  ASSERT_EQ(tcgetattr(Board.Slave, &after), 0);
  EXPECT_EQ(after.c_lflag, original.c_lflag);
  EXPECT_EQ(flock(Board.Slave, LOCK_EX | LOCK_NB), 0) << "the line is free for another program";
}

}  // namespace
