// The program's own steps: start-up, the main loop of passes over the main
// screen, and the end. Each pass draws the whole main screen in a full-screen
// window, waits for one key, runs the chosen action and closes the window.
#pragma once

#include <cstdint>

class DisplayBackend;

extern uint8_t QuitRequested;

void MainMenu();
// Start-up, the main loop and the end, as the program's body.
void KorvanelProgram();
// Runs the whole program on a backend in the current directory; returns the exit code.
int RunKorvanel(DisplayBackend& backend);
