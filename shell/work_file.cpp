// The work file dialog: a red window with an 8-cell field that starts empty.
// The name is taken only on Enter; every other ending key edits it again.
#include "shell/work_file.h"

#include "screen/field_editor.h"
#include "screen/windows.h"
#include "settings/settings.h"

void ChangeWorkFile() {
  BackColor = 4;
  ForeColor = 15;
  Clear(DialogInput);
  OpenWindow(20, 9, 61, 16, BackColor, ForeColor);
  PutText(1, 3, ForeColor, "Quelle est le nom du fichier de travail");
  do {
    EditField(DialogInput, 8, 17, 5, FieldExit);
  } while (FieldExit != 13);
  Assign(WorkFileName, DialogInput);
  CloseWindow();
}
