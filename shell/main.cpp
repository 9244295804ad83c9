// korvanel: the workbench on the host terminal, in the current directory.
// With no argument it runs the workbench; --help and --version answer on
// standard output without touching the terminal or CONFIG.CFG; anything else
// is a usage error (exit code 64, which no run-time error uses).
#include <cstdio>
#include <cstring>

#include "platform/program.h"
#include "platform/terminal_backend.h"
#include "shell/main_menu.h"

namespace {

constexpr int UsageError = 64;  // EX_USAGE

constexpr char Help[] =
    "korvanel - atelier de developpement plein ecran pour les microcontroleurs 68xx\n"
    "(editer, assembler, communiquer avec la carte, imprimer le listing).\n"
    "\n"
    "Usage : korvanel [--help | --version]\n"
    "\n"
    "Korvanel travaille dans le repertoire courant, qui doit contenir CONFIG.CFG.\n"
    "Variables d'environnement :\n"
    "  KORVANEL_COM1, KORVANEL_COM2  peripheriques des lignes serie COM1 et COM2\n"
    "  KORVANEL_LPT1                 imprimante : peripherique, fichier ou |commande\n"
    "  KORVANEL_UPLOAD_DELAY         pause en ms apres chaque caractere[,ligne] d'un transfert\n"
    "\n"
    "Voir aussi : man korvanel\n";

// Answers an option; returns the exit code, or -1 when there is none and the workbench runs.
int AnswerArguments(int argc, char** argv) {
  if (argc <= 1) return -1;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(Help, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("korvanel 1.0 Beta\n", stdout);
    return 0;
  }
  // After an option it knows, the argument to name is the first one too many.
  bool known = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
  std::fprintf(stderr, "korvanel: argument %s '%s' (usage : korvanel [--help | --version])\n",
               known ? "en trop" : "inconnu", known ? argv[2] : argv[1]);
  return UsageError;
}

}  // namespace

int main(int argc, char** argv) {
  // Answer --help and --version, refuse any other argument
  int answered = AnswerArguments(argc, argv);
  if (answered >= 0) return answered;
  // Run the workbench on this terminal
  TerminalBackend backend;
  int code = RunKorvanel(backend);
  // A signal that ended the run ends the process the same way
  if (int signal = SignalThatEndedRun()) EndBySignal(signal);
  return code;
}
