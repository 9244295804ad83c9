// korvanel: the workbench on the host terminal, in the current directory.
#include "platform/terminal_backend.h"
#include "shell/main_menu.h"

int main() {
  TerminalBackend backend;
  return RunKorvanel(backend);
}
