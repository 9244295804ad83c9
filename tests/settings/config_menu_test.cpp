// The configuration menu run inside the whole program on the headless backend,
// in a temporary working directory holding a CONFIG.CFG: each script opens
// the menu from the main menu ("6"), works its dialogs, leaves with "5" or Esc
// and ends the program with "7".
#include "settings/config_menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/headless.h"
#include "screen/field_editor.h"
#include "settings/settings.h"
#include "shell/main_menu.h"
#include "tests/platform/file_access.h"

namespace {

const std::string StartConfig = "vi\r\nAS0\r\n1\r\n9600\r\nN\r\n8\r\n1\r\nN\r\nEP\r\n";

constexpr uint8_t Enter = 13, Esc = 27, Tab = 9;
const std::initializer_list<uint8_t> AltN = {0, 49}, Up = {0, 72}, F6 = {0, 64}, F1 = {0, 59};

// The dialogs' interior: screen columns 21 to 59, rows 7 to 19.
constexpr int InteriorLeft = 21, InteriorTop = 7, InteriorWidth = 39, InteriorRows = 13;

std::string InteriorRow(int row) { return ScreenRow(InteriorTop + row - 1, InteriorLeft, InteriorLeft + InteriorWidth - 1); }

struct Placed {
  int Column, Row;
  std::string Text;
};

// The interior as it should look: blanks with the given texts at their places.
std::array<std::string, InteriorRows> Layout(const std::vector<Placed>& texts) {
  std::array<std::string, InteriorRows> rows;
  rows.fill(std::string(InteriorWidth, ' '));
  for (const Placed& t : texts) rows[t.Row - 1].replace(t.Column - 1, t.Text.size(), t.Text);
  return rows;
}

void ExpectInterior(const std::vector<Placed>& texts, const char* where) {
  auto expected = Layout(texts);
  for (int row = 1; row <= InteriorRows; ++row) EXPECT_EQ(InteriorRow(row), expected[row - 1]) << where << ", row " << row;
}

const std::vector<Placed> MenuScreen = {
    {9, 1, "Menu de la configuration"}, {13, 3, "1-> Editeur"}, {13, 5, "2-> Assembleur"},
    {13, 7, "3-> Communication"},       {13, 9, "4-> Imprimente"}, {13, 11, "5-> Sauver et modifier"},
    {14, 13, "Votre Choix:"},
};

class ConfigMenuRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = std::filesystem::current_path();
    std::filesystem::current_path(Root.Path);
    WriteHostFile(Config(), StartConfig);
  }
  void TearDown() override { std::filesystem::current_path(Previous); }
  std::string Config() const { return Root / "CONFIG.CFG"; }

  ScratchDir Root;
  std::filesystem::path Previous;
  HeadlessBackend Backend;
};

TEST_F(ConfigMenuRun, SavedChoicesReachTheFileAndComeBackOnReload) {
  Backend.Keys("4").Keys("PROG").Keys({Enter});  // a work file name, which leaving the menu empties
  Backend.Keys("6");
  Backend.Keys("23");                          // processor 6804
  Backend.Keys("41");                          // Epson FX
  Backend.Keys("312").Keys({Enter});           // port 2
  Backend.Keys("3e").Keys({Enter}).Keys("7");  // parity e, then close the serial dialog
  Backend.Keys("1").Keys("nano").Keys({Enter});
  Backend.Keys("5");
  Backend.Then([] {
    EXPECT_EQ(Settings.EditorPath.View(), "nano");
    EXPECT_EQ(Settings.AssemblerName.View(), "AS4");
    EXPECT_EQ(Settings.SerialPort.View(), "2");
    EXPECT_EQ(Settings.SerialParity.View(), "e");
    EXPECT_EQ(Settings.PrinterCode.View(), "HP");
    EXPECT_EQ(PortOffset, 0);
    EXPECT_EQ(WorkFileName.Length, 0);
    EXPECT_NE(ScreenRow(21, 1, 80).find("Epson"), std::string::npos);  // the main screen shows it at once
  });
  Backend.Keys("7");
  EXPECT_EQ(RunKorvanel(Backend), 0);
  EXPECT_EQ(ReadHostFile(Config()), "nano\r\nAS4\r\n2\r\n9600\r\ne\r\n8\r\n1\r\nN\r\nHP\r\n");
}

TEST_F(ConfigMenuRun, SavingAtOnceRewritesTheSameValues) {
  WriteHostFile(Config(), "vi\nx\r\nAS0");  // an LF inside a value, no CR LF at the end
  Backend.Keys("65").Keys("7");
  EXPECT_EQ(RunKorvanel(Backend), 0);
  EXPECT_EQ(ReadHostFile(Config()), "vi\nx\r\nAS0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

TEST_F(ConfigMenuRun, EscDropsEveryChangeMadeInTheMenu) {
  Backend.Keys("6").Keys("26");
  Backend.Then([] { EXPECT_EQ(Settings.AssemblerName.View(), "AS11"); });  // in force at once
  Backend.Keys("36O").Keys({Enter}).Keys("7").Keys("42");
  Backend.Keys({Esc});
  Backend.Then([] {
    EXPECT_EQ(Settings.AssemblerName.View(), "AS0");
    EXPECT_EQ(Settings.LocalEcho.View(), "N");
    EXPECT_EQ(Settings.PrinterCode.View(), "EP");
  });
  Backend.Keys("7");
  EXPECT_EQ(RunKorvanel(Backend), 0);
  EXPECT_EQ(ReadHostFile(Config()), StartConfig);
}

TEST_F(ConfigMenuRun, ProcessorKeysSelectTheirAssembler) {
  struct Case {
    uint8_t Key;
    const char* Assembler;
  } cases[] = {{'1', "AS0"}, {'2', "AS1"}, {'3', "AS4"}, {'4', "AS5"}, {'5', "AS9"}, {'6', "AS11"}, {Esc, "AS0"}};
  for (const Case& c : cases) {
    HeadlessBackend backend;
    backend.Keys("62").Keys("70a").Keys(F1);  // keys the dialog does not know leave it open
    backend.Then([] { EXPECT_EQ(InteriorRow(1), Layout({{2, 1, "Quelle micro processeur utiliser-vous"}})[0]); });
    backend.Keys({c.Key});
    backend.Then([&] {
      EXPECT_EQ(Settings.AssemblerName.View(), c.Assembler) << c.Key;
      EXPECT_EQ(InteriorRow(1), Layout(MenuScreen)[0]) << "the menu is back after " << c.Key;
    });
    backend.Keys({Esc}).Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
  }
}

TEST_F(ConfigMenuRun, PrinterKeysStoreTheirCodes) {
  struct Case {
    uint8_t Key;
    const char* Code;
  } cases[] = {{'1', "HP"}, {'2', "EP"}, {Esc, "EP"}};
  for (const Case& c : cases) {
    HeadlessBackend backend;
    backend.Keys("64").Keys("3x").Keys({c.Key});
    backend.Then([&] { EXPECT_EQ(Settings.PrinterCode.View(), c.Code) << c.Key; });
    backend.Keys({Esc}).Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
  }
}

TEST_F(ConfigMenuRun, ASerialFieldIsEditedUntilItHoldsAnAcceptedValue) {
  WriteHostFile(Config(), "vi\r\nAS0\r\n1\r\n19200\r\nN\r\n8\r\n1\r\nN\r\nEP\r\n");
  using Keys = std::vector<uint8_t>;
  struct Case {
    const char* Why;
    Keys Typed;  // after "3" (the serial dialog), up to and including the last edit's ending key
    Text<255> SettingsRecord::*Field;
    const char* Expected;
  } cases[] = {
      {"port 2", {'1', '2', Enter}, &SettingsRecord::SerialPort, "2"},
      {"port 3 refused, then 1", {'1', '3', Enter, '1', Enter}, &SettingsRecord::SerialPort, "1"},
      {"a speed beyond the list can be left by no key", {'2', Enter, Esc, Tab, 0, 72, 0, 64, '1', '2', '0', '0', Enter},
       &SettingsRecord::SerialSpeed, "1200"},
      {"lowercase parity kept as typed", {'3', 'e', Enter}, &SettingsRecord::SerialParity, "e"},
      {"parity x refused", {'3', 'x', Enter, 'O', Esc}, &SettingsRecord::SerialParity, "O"},
      {"data bits 9 refused", {'4', '9', Tab, '7', Enter}, &SettingsRecord::SerialDataBits, "7"},
      {"stop bits 2", {'5', '2', Enter}, &SettingsRecord::SerialStopBits, "2"},
      {"echo O", {'6', 'O', Enter}, &SettingsRecord::LocalEcho, "O"},
      {"echo q refused, then n", {'6', 'q', Enter, 'n', Enter}, &SettingsRecord::LocalEcho, "n"},
      {"an emptied field is refused", {'6', 0, 64, Enter, 'o', Enter}, &SettingsRecord::LocalEcho, "o"},
  };
  for (const Case& c : cases) {
    HeadlessBackend backend;
    backend.Keys("63").Keys(std::string(c.Typed.begin(), c.Typed.end()));
    backend.Then([&] {
      EXPECT_EQ((Settings.*c.Field).View(), c.Expected) << c.Why;
      EXPECT_EQ(InteriorRow(1).substr(4, 33), "Configuration de la communication") << c.Why << ": the dialog is open";
    });
    backend.Keys("7").Keys({Esc}).Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0) << c.Why;
  }
}

TEST_F(ConfigMenuRun, EverySerialDialogKeyLeavesTheNormalCursorAt26And12) {
  auto expectCursor = [this](const char* after, int column = 26) {
    Backend.Then([this, after, column] {
      EXPECT_EQ(Backend.LastCursorColumn, 20 + column) << after;
      EXPECT_EQ(Backend.LastCursorRow, 6 + 12) << after;
      EXPECT_EQ(Backend.LastLook, CursorLook::Underline) << after;
    });
  };
  Backend.Keys("63");
  expectCursor("opening, just after the last text", 27);
  Backend.Keys("x");
  expectCursor("a key that matches nothing");
  Backend.Keys("12").Keys({Enter});
  expectCursor("an edit, which hides the cursor when it ends");
  Backend.Keys(F1);
  expectCursor("an extended key");
  Backend.Keys("7").Keys({Esc}).Keys("7");
  EXPECT_EQ(RunKorvanel(Backend), 0);
}

TEST_F(ConfigMenuRun, AltNOpensTheEditorDialog) {
  Backend.Keys("6").Keys(AltN);
  Backend.Then([] { EXPECT_EQ(InteriorRow(1).substr(8, 26), "Configuration de l'editeur"); });
  Backend.Keys({Tab}).Keys(Up).Keys("X");  // exits other than Enter and Esc edit again
  Backend.Then([] { EXPECT_EQ(InteriorRow(1).substr(8, 26), "Configuration de l'editeur"); });
  Backend.Keys({Enter});
  Backend.Then([this] {
    EXPECT_EQ(Settings.EditorPath.View(), "Xi");
    ExpectInterior(MenuScreen, "the menu after the editor dialog");
    EXPECT_EQ(Backend.LastLook, CursorLook::Hidden) << "the menu does not show the cursor the edit hid";
  });
  Backend.Keys({Esc}).Keys("7");
  EXPECT_EQ(RunKorvanel(Backend), 0);
}

TEST_F(ConfigMenuRun, ALongEditorPathIsShownWholeAndEditedWithinTheField) {
  std::string path80(80, 'p');
  WriteHostFile(Config(), path80 + "\r\nAS0\r\n");
  Backend.Keys("61");
  Backend.Then([&] {
    EXPECT_EQ(InteriorRow(11), " " + path80.substr(0, 38));
    EXPECT_EQ(InteriorRow(12), path80.substr(38, 39));
    EXPECT_EQ(InteriorRow(13).substr(0, 3), "ppp");
  });
  Backend.Keys({0, 79}).Keys("XY").Keys({Enter});  // End: the field's last cell, then past it
  Backend.Then([&] { EXPECT_EQ(Settings.EditorPath.View(), path80.substr(0, 34) + "X" + path80.substr(35)); });
  Backend.Keys("5").Keys("7");
  EXPECT_EQ(RunKorvanel(Backend), 0);
  EXPECT_EQ(ReadHostFile(Config()).substr(0, 82), path80.substr(0, 34) + "X" + path80.substr(35) + "\r\n");
}

TEST_F(ConfigMenuRun, EachWindowShowsItsTextsInWhiteOnRed) {
  Backend.Keys("6");
  Backend.Then([] {
    ExpectInterior(MenuScreen, "menu");
    EXPECT_EQ(CellAttr(InteriorLeft, InteriorTop), 0x4F);
    EXPECT_EQ(CellAttr(InteriorLeft + 8, InteriorTop), 0x4F);
  });
  Backend.Keys("1");
  Backend.Then([] {
    ExpectInterior({{9, 1, "Configuration de l'editeur"},
                    {1, 4, "\"Votre editeur doit pouvoir recevoir"},
                    {1, 5, "  le nom du fichier a editer comme   "},
                    {1, 6, "         parametre d'entree\""},
                    {1, 8, "     Quelle est le CHEMIN et NOM"},
                    {1, 9, "            de l'editeur"},
                    {2, 11, "vi" + std::string(33, '.')}},
                   "editor dialog");
  });
  Backend.Keys({Esc}).Keys("2");
  Backend.Then([] {
    ExpectInterior({{2, 1, "Quelle micro processeur utiliser-vous"},
                    {13, 4, "1-> 6800/6802/6808"},
                    {13, 5, "2-> 6801/6301"},
                    {13, 6, "3-> 6804"},
                    {13, 7, "4-> 6805"},
                    {13, 8, "5-> 6809"},
                    {13, 9, "6-> 6811"},
                    {14, 12, "Votre choix: "}},
                   "processor dialog");
  });
  Backend.Keys({Esc}).Keys("3");
  Backend.Then([] {
    ExpectInterior({{5, 1, "Configuration de la communication"},
                    {1, 4, "1-> Port (1/2)                   :1"},
                    {1, 5, "2-> Vitesse (9600/2400/1200/300) :9600"},
                    {1, 6, "3-> Parite (E/O/N)               :N"},
                    {1, 7, "4-> Nombre de bit (7/8)          :8"},
                    {1, 8, "5-> Nombre de stop bit (1/2)     :1"},
                    {1, 9, "6-> Echo local (O/N)             :N"},
                    {1, 10, "7-> Fin"},
                    {14, 12, "Votre choix: "}},
                   "serial dialog");
  });
  Backend.Keys({Esc}).Keys("4");
  Backend.Then([] {
    ExpectInterior({{8, 1, "Quelle compatibilite est"},
                    {8, 2, "    votre imprimante"},
                    {13, 5, "1-> Epson FX"},
                    {13, 8, "2-> HP laser"},
                    {14, 12, "Votre choix: "}},
                   "printer dialog");
  });
  Backend.Keys({Esc});
  Backend.Then([] { ExpectInterior(MenuScreen, "menu after the dialogs"); });
  Backend.Keys({Esc}).Keys("7");
  EXPECT_EQ(RunKorvanel(Backend), 0);
}

TEST_F(ConfigMenuRun, DialogsThatAskForAKeyEmptyTheSharedInput) {
  struct Case {
    const char* Open;  // from the menu, then Esc closes the dialog
    bool Empties;
  } cases[] = {{"1", false}, {"2", true}, {"3", true}, {"4", true}};
  for (const Case& c : cases) {
    HeadlessBackend backend;
    backend.Keys("6");
    backend.Then([] { Assign(DialogInput, "PROG"); });
    backend.Keys(c.Open).Keys({Esc});
    backend.Then([&] { EXPECT_EQ(DialogInput.Length == 0, c.Empties) << "dialog " << c.Open; });
    backend.Keys({Esc}).Keys("7");
    EXPECT_EQ(RunKorvanel(backend), 0);
  }
}

TEST_F(ConfigMenuRun, SavingOverAReadOnlyFileStopsWithError5) {
  chmod(Config().c_str(), 0444);
  PermissionBitsBind asAnyUser;
  Backend.Keys("6").Keys("26").Keys("5");
  EXPECT_EQ(RunKorvanel(Backend), ErrAccessDenied);
  EXPECT_EQ(ReadHostFile(Config()), StartConfig);
}

TEST_F(ConfigMenuRun, AConfigFileRemovedWhileTheMenuIsOpenStopsTheReloadWithError2) {
  Backend.Keys("6");
  Backend.Then([this] { std::filesystem::remove(Config()); });
  Backend.Keys({Esc});
  EXPECT_EQ(RunKorvanel(Backend), ErrFileNotFound);
}

TEST_F(ConfigMenuRun, SavingOnAReadOnlyFileSystemStopsWithError150) {
  std::string mountPoint = Root / "RO";
  std::filesystem::create_directory(mountPoint);
  int code = InReadOnlyTmpfs(
      mountPoint, [&] { WriteHostFile(mountPoint + "/CONFIG.CFG", StartConfig); },
      [&] {
        if (chdir(mountPoint.c_str()) != 0) return NoPrivateMount;
        HeadlessBackend backend;
        backend.Keys("65");
        return RunKorvanel(backend);
      });
  ASSERT_NE(code, -1);
  if (code == NoPrivateMount) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(code, ErrWriteProtected);
}

}  // namespace
