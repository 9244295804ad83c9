// The main screen as the user sees it, row by row in UTF-8, for the settings
// in MainScreenConfig and an empty work file name. Both the in-process tests
// and the test of the real binary under a terminal compare against it.
#pragma once

inline constexpr const char* MainScreenConfig =
    "vi\r\nAS11\r\n1\r\n9600\r\nN\r\n8\r\n1\r\nN\r\nHP\r\n";

inline constexpr const char* ExpectedMainScreen[25] = {
    "╒══════════════════════════════════════════════════════════════════════════════╕",
    "│                                                                              │",
    "│      K o r v a n e l                                                         │",
    "│                             Version: 1.0 Beta                                │",
    "│                                                                              │",
    "│              ╔═════════════════════════════════════════════════╗             │",
    "│              ║                                                 ║             │",
    "│              ║  1-> Editer              4-> Changer le nom     ║             │",
    "│              ║                                                 ║             │",
    "│              ║  2-> Assembler           5-> Imprimer le code   ║             │",
    "│              ║                                                 ║             │",
    "│              ║  3-> Communiquer         6-> Modifier la        ║             │",
    "│              ║                              configuration      ║             │",
    "│              ║                                                 ║             │",
    "│              ║                   7-> Fin                       ║             │",
    "│              ╚═════════════════════════════════════════════════╝             │",
    "│                                Votre choix:                                  │",
    "│                                                                              │",
    "│    ╔═════════════════════════════════════════════════════════════════════╗   │",
    "│    ║  Fichier de travail     Assembleur     Communication     Imprimante ║   │",
    "│    ║                            AS11       Com1,9600,N,8,1      Epson    ║   │",
    "│    ╚═════════════════════════════════════════════════════════════════════╝   │",
    "│                                                                              │",
    "│                          Atelier de developpement 68xx                       │",
    "╘══════════════════════════════════════════════════════════════════════════════ ",
};

// Absolute row 21 holds the work file name at columns 14 to 21.
inline constexpr int StatusRow = 21;
inline constexpr int WorkFileColumn = 14;
