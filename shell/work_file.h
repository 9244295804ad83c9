// The work file dialog (main menu "4"): a red window with an 8-cell field that
// starts empty; Enter stores the name in WorkFileName, no other key leaves.
#pragma once

void ChangeWorkFile();
