// A tmux server of the test's own (its own socket, no user configuration)
// whose session "main" is the terminal the real program runs on: commands,
// keys and typed text go in, the pane's text comes back, and the server is
// killed when the test ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/process.h"

class Tmux {
 public:
  // utf8: the server assumes a UTF-8 terminal whatever the environment says.
  explicit Tmux(std::string socket, bool utf8 = false) : Socket(std::move(socket)), Utf8(utf8) {}
  ~Tmux() { Command({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  RunResult Command(std::vector<std::string> arguments) {
    std::vector<std::string> server{"tmux", "-f", "/dev/null", "-L", Socket};
    if (Utf8) server.insert(server.begin() + 1, "-u");
    arguments.insert(arguments.begin(), server.begin(), server.end());
    return RunIn(std::filesystem::temp_directory_path(), arguments);
  }
  std::string Screen() { return Command({"capture-pane", "-p", "-t", "main"}).Output; }
  // The same, each row with its trailing blanks, for a comparison cell by cell.
  std::string WholeRows() { return Command({"capture-pane", "-p", "-N", "-t", "main"}).Output; }
  bool SessionAlive() { return Command({"has-session", "-t", "main"}).Status == 0; }
  void Keys(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"send-keys", "-t", "main"});
    Command(keys);
  }
  void Type(const std::string& text) { Command({"send-keys", "-t", "main", "-l", text}); }

  // Waits until the screen shows text (or, with shown false, no longer shows
  // it); returns the last screen seen.
  std::string WaitFor(const std::string& text, bool shown = true, int milliseconds = 15000) {
    std::string screen;
    for (int waited = 0; waited <= milliseconds; waited += 100) {
      screen = Screen();
      if ((screen.find(text) != std::string::npos) == shown) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return screen;
  }
  // The main screen's prompt stays visible under a dialog, so a step that
  // closes one waits for the dialog's own text to go.
  std::string WaitForGone(const std::string& text) { return WaitFor(text, false); }

 private:
  std::string Socket;
  bool Utf8;
};
