// Start-up, the main loop and the end. A pass of MainMenu draws the whole main
// screen in its own full-screen window from the current settings, waits for one
// key code, runs the action it selects and closes the window, so each action
// starts at window depth 1 and the next pass redraws from fresh values.
#include "shell/main_menu.h"

#include "assembler/error_list.h"
#include "assembler/listing.h"
#include "assembler/tools.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/programs.h"
#include "screen/field_editor.h"
#include "screen/windows.h"
#include "serial/terminal.h"
#include "settings/config_menu.h"
#include "settings/settings.h"
#include "shell/work_file.h"

uint8_t QuitRequested = 0;

namespace {

struct PlacedText {
  int Column, Row;
  const char* Chars;
};

constexpr PlacedText MenuTexts[] = {
    {7, 2, "K o r v a n e l "},
    {30, 3, "Version: 1.0 Beta"},
    {18, 7, "1-> Editer"},
    {18, 9, "2-> Assembler"},
    {18, 11, "3-> Communiquer"},
    {42, 7, "4-> Changer le nom"},
    {42, 9, "5-> Imprimer le code"},
    {42, 11, "6-> Modifier la"},
    {42, 12, "    configuration"},
    {35, 14, "7-> Fin"},
    {33, 16, "Votre choix:"},
};

constexpr const char* StatusHeadings = " Fichier de travail     Assembleur     Communication     Imprimante";
constexpr const char* CreditText = "Atelier de developpement 68xx";

void DrawMenuTexts() {
  for (const PlacedText& t : MenuTexts) PutText(t.Column, t.Row, ForeColor, t.Chars);
}

// "Com1,9600,N,8,1": the line as the terminal will set it up; the echo is not shown.
void DrawSerialSummary() {
  Text<255> summary;
  Assign(summary, "Com");
  for (int i = 0; i < 5; ++i) {
    if (i > 0) AppendChar(summary, ',');
    Append(summary, Settings.*SerialFields[i]);
  }
  PutText(45, 20, ForeColor, summary);
}

// The stored code "HP" stands for the Epson FX and anything else for the HP laser.
void DrawPrinterName() {
  if (Equals(Settings.PrinterCode, "HP")) PutText(66, 20, ForeColor, "Epson");
  else PutText(68, 20, ForeColor, "HP");
}

void DrawStatusBox() {
  DrawDoubleBox(5, 18, 75, 21, ForeColor);
  PutText(7, 19, ForeColor, StatusHeadings);
  PutText(13, 20, ForeColor, WorkFileName);
  PutText(34, 20, ForeColor, Settings.AssemblerName);
  DrawSerialSummary();
  DrawPrinterName();
}

void DispatchChoice(uint8_t code) {
  switch (code) {
    case '1': EditWorkFile(); break;
    case '2': AssembleWorkFile(); break;
    case '3': CommunicationScreen(); break;
    case '4': ChangeWorkFile(); break;
    case '5': PrintListing(); break;
    case '6': ConfigMenu(); break;
    case '7': QuitRequested = 1; break;
    default: break;  // selects nothing; the next pass draws the screen again
  }
}

}  // namespace

void MainMenu() {
  ClearWindow();
  ForeColor = 15;
  BackColor = 1;
  OpenWindow(1, 1, ScreenWidth, ScreenHeight, BackColor, ForeColor);
  DrawDoubleBox(15, 5, 65, 15, ForeColor);
  SetCursorShape(0);
  DrawMenuTexts();
  DrawStatusBox();
  PutText(27, 23, ForeColor, CreditText);
  MoveCursor(45, 16);
  // KeyWaiting sleeps briefly on the terminal when no key is there, so this loop idles.
  while (!KeyWaiting()) {
  }
  DispatchChoice(ReadKeyCode());
  CloseWindow();
}

void KorvanelProgram() {
  // Open the console and the printer channel
  InitConsole();
  OpenPrinterDevice();
  // Start from a clean screen and an empty window stack
  ClearWindow();
  ResetWindowRect();
  QuitRequested = 0;
  // A new run's first edit starts at the first position of an empty shared input
  FieldExit = 0;
  Clear(DialogInput);
  // Read CONFIG.CFG (a missing file stops the program here)
  LoadSettings();
  // One pass per key until "7"
  do {
    MainMenu();
  } while (QuitRequested != 1);
  // Leave the screen cleared in the colours found at start-up
  RestoreNormalAttribute();
  ClearWindow();
  StopProgram(0);
}

int RunKorvanel(DisplayBackend& backend) { return RunProgramEntry(backend, KorvanelProgram); }
