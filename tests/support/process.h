// Host programs from a test: the fake ones in tools/fake, whether one is on
// the PATH, a word quoted for a shell, running argv in a directory (standard
// input from /dev/null, its standard output and error collected together, its
// exit status once it has ended), and the state the kernel shows for a process.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// One of the stand-in programs the tests run (an editor, an assembler, a spooler).
inline std::string FakeProgram(const char* name) { return std::string(KORVANEL_SOURCE_DIR) + "/tools/fake/" + name; }

// True when name is an executable on the PATH.
inline bool OnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
  return false;
}

// s as one word of a shell's command line (a path typed into a tmux pane, an sh -c line).
inline std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct RunResult {
  int Status = -1;     // exit status, or -1 when it did not exit normally
  std::string Output;  // standard output and error together
};

// Runs argv in dir, standard input from /dev/null, and waits for its end.
// Output goes through a file, not a pipe: a daemon the program starts (a
// tmux server) inherits it, and a pipe would then never reach its end.
inline RunResult RunIn(const std::filesystem::path& dir, const std::vector<std::string>& argv) {
  FILE* capture = std::tmpfile();
  if (!capture) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fileno(capture), 1);
    dup2(fileno(capture), 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::rewind(capture);
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, capture)) > 0;) result.Output.append(chunk, n);
  std::fclose(capture);
  return result;
}

// The process's state letter from /proc (R, S, T for stopped, Z for a zombie
// ...), or '?' when there is no such process. The name in parentheses may
// hold anything, so the letter is found after its last ')'.
inline char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() ? all[close + 2] : '?';
}
