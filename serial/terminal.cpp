// Not built yet: the action does nothing until this module lands.
#include "serial/terminal.h"

void CommunicationScreen() {}
