// Host programs from a test: the fake ones in tools/fake, whether one is on
// the PATH, and running argv in a directory, standard input from /dev/null,
// its standard output and error collected together, and its exit status once
// it has ended.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
