// What the tests of the helper programs share: the scratch directory, running a
// program and collecting what it prints, a pseudo-terminal conversation with
// a deadline, and reading an S-record file back into the bytes it loads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace tool_support {

namespace fs = std::filesystem;

// What an S-record file loads, and whether it is sound.
struct SRecordImage {
  bool Sound = true;                 // every line a record with a correct checksum
  std::map<int, uint8_t> Bytes;      // address -> byte, from the S1 records
  std::string Types;                 // record types in order ("0111119")
  int LongestDataRecord = 0;         // most data bytes in one S1 record
};

inline SRecordImage ReadSRecords(const std::string& text) {
  SRecordImage image;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.size() < 4 || line[0] != 'S' || line.size() % 2 != 0) { image.Sound = false; continue; }
    std::vector<int> bytes;
    for (size_t i = 2; i + 1 < line.size(); i += 2) bytes.push_back(std::stoi(line.substr(i, 2), nullptr, 16));
    int sum = 0;
    for (int b : bytes) sum += b;
    if (bytes.empty() || bytes[0] != static_cast<int>(bytes.size()) - 1 || (sum & 0xFF) != 0xFF) image.Sound = false;
    image.Types += line[1];
    if (line[1] == '1' && bytes.size() >= 4) {
      int address = bytes[1] << 8 | bytes[2];
      int data = static_cast<int>(bytes.size()) - 4;
      for (int i = 0; i < data; ++i) image.Bytes[(address + i) & 0xFFFF] = static_cast<uint8_t>(bytes[3 + i]);
      if (data > image.LongestDataRecord) image.LongestDataRecord = data;
    }
  }
  return image;
}

// One S-record with its count and checksum; checksumDelta spoils the checksum.
inline std::string MakeRecord(char type, int address, const std::vector<uint8_t>& data, int checksumDelta = 0) {
  std::vector<int> bytes{static_cast<int>(data.size()) + 3, address >> 8 & 0xFF, address & 0xFF};
  bytes.insert(bytes.end(), data.begin(), data.end());
  int sum = 0;
  for (int b : bytes) sum += b;
  bytes.push_back((~sum + checksumDelta) & 0xFF);
  std::string out = std::string("S") + type;
  char hex[3];
  for (int b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    out += hex;
  }
  return out;
}

// The far end of a pseudo-terminal, raw, with reads that wait up to a deadline.
// Non-blocking: a read that poll called ready may still find nothing on a
// pty, and must then not wait past the deadline.
struct TerminalEnd {
  int Fd = -1;
  explicit TerminalEnd(const std::string& path) {
    Fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t;
    if (Fd >= 0 && tcgetattr(Fd, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(Fd, TCSANOW, &t);
    }
  }
  ~TerminalEnd() { Close(); }
  void Close() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
  void Send(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(Fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EAGAIN) {
        pollfd p{Fd, POLLOUT, 0};
        if (poll(&p, 1, 10000) > 0) continue;  // the board takes its input at the line's pace
      }
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Reads until what arrived holds wanted or the time is up; returns all of it.
  std::string ReadUntil(const std::string& wanted, int milliseconds = 5000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (got.find(wanted) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{Fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char chunk[4096];
      ssize_t n = read(Fd, chunk, sizeof chunk);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) break;
      got.append(chunk, n);
    }
    return got;
  }
};

// The board simulator as a child process; stopped (SIGTERM) when destroyed.
struct BoardProcess {
  pid_t Pid = -1;
  std::string SlavePath;  // from its first line, "board: <path>"

  // Starts KORVANEL_BINARY_DIR/tools/board with options; false when it did not come up.
  bool Start(const std::vector<std::string>& options) {
    std::string program = KORVANEL_BINARY_DIR "/tools/board";
    int out[2];
    if (access(program.c_str(), X_OK) != 0 || pipe(out) != 0) return false;
    Pid = fork();
    if (Pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::vector<std::string> argv{program};
      argv.insert(argv.end(), options.begin(), options.end());
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.rfind("board: ", 0) != 0) return false;
    SlavePath = line.substr(7);
    return true;
  }
  // Stops it and returns its exit status (-1 when it did not exit normally).
  int Stop() {
    if (Pid <= 0) return -1;
    kill(Pid, SIGTERM);
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~BoardProcess() { Stop(); }
};

}  // namespace tool_support
