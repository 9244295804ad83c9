// Not built yet: the action does nothing until this module lands.
#include "assembler/tools.h"

void EditWorkFile() {}
