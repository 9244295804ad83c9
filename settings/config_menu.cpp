// The configuration menu and its four dialogs. All five open the same red
// window (frame 20,6 to 60,20), draw fixed texts from a table and run a loop
// of single key codes; the dialogs change Settings in place. The menu's "5"
// saves, and whichever way the menu is left CONFIG.CFG is loaded again, so
// only saved changes outlive it.
#include "settings/config_menu.h"

#include <string_view>

#include "platform/console.h"
#include "screen/field_editor.h"
#include "screen/windows.h"
#include "settings/settings.h"

namespace {

constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEsc = 27;

struct PlacedText {
  int Column, Row;
  const char* Chars;
};

template <size_t N>
void OpenConfigWindow(const PlacedText (&texts)[N], bool emptiesDialogInput) {
  BackColor = 4;
  ForeColor = 15;
  if (emptiesDialogInput) Clear(DialogInput);
  OpenWindow(20, 6, 60, 20, BackColor, ForeColor);
  SetCursorShape(0);
  for (const PlacedText& t : texts) PutText(t.Column, t.Row, ForeColor, t.Chars);
}

uint8_t WaitForKeyCode() {
  while (!KeyWaiting()) {
  }
  return ReadKeyCode();
}

// ---- The menu ----------------------------------------------------------------

constexpr PlacedText MenuTexts[] = {
    {9, 1, "Menu de la configuration"}, {13, 3, "1-> Editeur"},
    {13, 5, "2-> Assembleur"},           {13, 7, "3-> Communication"},
    {13, 9, "4-> Imprimente"},           {13, 11, "5-> Sauver et modifier"},
    {14, 13, "Votre Choix:"},
};

void RunMenuChoice(uint8_t key) {
  switch (key) {
    case '1': EditorDialog(); break;
    case '2': ProcessorDialog(); break;
    case '3': SerialDialog(); break;
    case '4': PrinterDialog(); break;
    default: break;  // "5" and Esc end the loop; every other code does nothing
  }
}

// ---- The editor dialog ---------------------------------------------------------

constexpr PlacedText EditorTexts[] = {
    {9, 1, "Configuration de l'editeur"},
    {1, 4, "\"Votre editeur doit pouvoir recevoir"},
    {1, 5, "  le nom du fichier a editer comme   "},
    {1, 6, "         parametre d'entree\""},
    {1, 8, "     Quelle est le CHEMIN et NOM"},
    {1, 9, "            de l'editeur"},
};

// ---- The processor dialog ------------------------------------------------------

constexpr PlacedText ProcessorTexts[] = {
    {2, 1, "Quelle micro processeur utiliser-vous"},
    {13, 4, "1-> 6800/6802/6808"}, {13, 5, "2-> 6801/6301"}, {13, 6, "3-> 6804"},
    {13, 7, "4-> 6805"},           {13, 8, "5-> 6809"},      {13, 9, "6-> 6811"},
    {14, 12, "Votre choix: "},
};

// The assembler of each key "1" to "6".
constexpr const char* AssemblerNames[6] = {"AS0", "AS1", "AS4", "AS5", "AS9", "AS11"};

// ---- The serial dialog ---------------------------------------------------------

// Label and value are one text, so every value starts at column 35.
constexpr int SerialLabelLength = 34;
constexpr int SerialValueColumn = SerialLabelLength + 1;

struct SerialFieldEntry {
  const char* Label;        // 34 characters, ending with ":"
  int MaxLength;            // cells of the field
  const char* Accepted[6];  // the values the field can be left with (nullptr ends the list)
};

constexpr SerialFieldEntry SerialEntries[6] = {
    {"1-> Port (1/2)                   :", 1, {"1", "2"}},
    {"2-> Vitesse (9600/2400/1200/300) :", 4, {"9600", "2400", "1200", "300"}},
    {"3-> Parite (E/O/N)               :", 1, {"E", "O", "N", "e", "o", "n"}},
    {"4-> Nombre de bit (7/8)          :", 1, {"7", "8"}},
    {"5-> Nombre de stop bit (1/2)     :", 1, {"1", "2"}},
    {"6-> Echo local (O/N)             :", 1, {"O", "o", "N", "n"}},
};
static_assert([] {
  for (const SerialFieldEntry& e : SerialEntries)
    if (std::string_view(e.Label).size() != SerialLabelLength) return false;
  return true;
}());

constexpr int SerialFirstRow = 4;  // the row of key "1"; each next key one row lower

constexpr PlacedText SerialTexts[] = {{1, 10, "7-> Fin"}, {14, 12, "Votre choix: "}};
constexpr PlacedText SerialTitle[] = {{5, 1, "Configuration de la communication"}};

bool IsAccepted(TextView value, const SerialFieldEntry& entry) {
  for (const char* accepted : entry.Accepted)
    if (accepted != nullptr && Equals(value, accepted)) return true;
  return false;
}

void DrawSerialLines() {
  for (int i = 0; i < 6; ++i) {
    Text<255> line;
    Assign(line, SerialEntries[i].Label);
    Append(line, Settings.*SerialFields[i]);
    PutText(1, SerialFirstRow + i, ForeColor, line);
  }
  for (const PlacedText& t : SerialTexts) PutText(t.Column, t.Row, ForeColor, t.Chars);
}

// Edits one serial field until its whole value is one of those it accepts,
// whichever key ended each edit.
void EditSerialField(int index) {
  const SerialFieldEntry& entry = SerialEntries[index];
  Text<255>& value = Settings.*SerialFields[index];
  do {
    EditField(value, entry.MaxLength, SerialValueColumn, SerialFirstRow + index, FieldExit);
  } while (!IsAccepted(value, entry));
}

// ---- The printer dialog --------------------------------------------------------

constexpr PlacedText PrinterTexts[] = {
    {8, 1, "Quelle compatibilite est"}, {8, 2, "    votre imprimante"},
    {13, 5, "1-> Epson FX"},             {13, 8, "2-> HP laser"},
    {14, 12, "Votre choix: "},
};

}  // namespace

void ConfigMenu() {
  OpenConfigWindow(MenuTexts, false);
  uint8_t key;
  do {
    key = WaitForKeyCode();
    RunMenuChoice(key);
  } while (key != '5' && key != KeyEsc);
  if (key == '5') SaveSettings();
  LoadSettings();
  CloseWindow();
}

void EditorDialog() {
  OpenConfigWindow(EditorTexts, false);
  do {
    EditField(Settings.EditorPath, 35, 2, 11, FieldExit);
  } while (FieldExit != KeyEnter && FieldExit != KeyEsc);
  CloseWindow();
}

void ProcessorDialog() {
  OpenConfigWindow(ProcessorTexts, true);
  for (;;) {
    uint8_t key = WaitForKeyCode();
    if (key >= '1' && key <= '6') {
      Assign(Settings.AssemblerName, AssemblerNames[key - '1']);
      break;
    }
    if (key == KeyEsc) break;
  }
  CloseWindow();
}

void SerialDialog() {
  OpenConfigWindow(SerialTitle, true);
  DrawSerialLines();
  uint8_t key;
  do {
    key = WaitForKeyCode();
    if (key >= '1' && key <= '6') EditSerialField(key - '1');
    SetCursorShape(0);
    MoveCursor(26, 12);
  } while (key != '7' && key != KeyEsc);
  CloseWindow();
}

void PrinterDialog() {
  OpenConfigWindow(PrinterTexts, true);
  for (;;) {
    uint8_t key = WaitForKeyCode();
    if (key == '1' || key == '2') {
      Assign(Settings.PrinterCode, key == '1' ? "HP" : "EP");  // "HP" is the Epson FX's code
      break;
    }
    if (key == KeyEsc) break;
  }
  CloseWindow();
}
