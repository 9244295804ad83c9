// The work file dialog: a red window with an 8-cell field that starts empty.
// The name is taken only on Enter, and only when it is a base name in the work
// directory; otherwise a beep, and like every other ending key it edits again.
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
  bool taken = false;
  do {
    EditField(DialogInput, 8, 17, 5, FieldExit);
    taken = FieldExit == 13 && IsWorkFileName(DialogInput);
    if (FieldExit == 13 && !taken) Beep();  // a name that is no base name: try again
  } while (!taken);
  Assign(WorkFileName, DialogInput);
  CloseWindow();
}
