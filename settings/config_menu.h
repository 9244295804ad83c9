// The configuration menu (main menu "6") and its four dialogs: editor,
// processor, serial line and printer, all in one red rectangle. Its "5" saves;
// whichever way it is left, the settings are read again from CONFIG.CFG.
#pragma once

void ConfigMenu();
void EditorDialog();
void ProcessorDialog();
void SerialDialog();
void PrinterDialog();
