// Not built yet: the action does nothing until this module lands.
#include "assembler/listing.h"

void PrintListing() {}
