// Not built yet: the action does nothing until this module lands.
#include "assembler/error_list.h"

void AssembleWorkFile() {}
