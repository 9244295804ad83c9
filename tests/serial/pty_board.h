// The far end of a serial line for tests: a pseudo-terminal pair whose master
// plays the board. A reader thread collects what the program sends (it can be
// held back to play a board that stops reading); Send writes bytes as the
// board would. The slave's path goes into KORVANEL_COM1 or KORVANEL_COM2.
// RunAsProgram runs test steps as a program body, so a pending break of an
// earlier run is forgotten and the serial hardware is shut down afterwards.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/headless.h"
#include "platform/program.h"
#include "tests/support/polling.h"

class PtyBoard {
 public:
  PtyBoard() {
    char name[256];
    if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0) return;
    SlavePath = name;
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
    Reader = std::thread([this] { ReadLoop(); });
  }
  ~PtyBoard() { Hangup(); if (Slave >= 0) close(Slave); }
  PtyBoard(const PtyBoard&) = delete;
  PtyBoard& operator=(const PtyBoard&) = delete;

  bool Ok() const { return Master >= 0; }

  // Writes every byte to the program's side, waiting while the pty is full.
  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && Master >= 0) {
      ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        pollfd p{Master, POLLOUT, 0};
        poll(&p, 1, 50);
      }
    }
  }

  std::string Received() {
    std::lock_guard guard(Lock);
    return Got;
  }
  size_t ReceivedCount() {
    std::lock_guard guard(Lock);
    return Got.size();
  }
  void ForgetReceived() {
    std::lock_guard guard(Lock);
    Got.clear();
  }
  // A board that stops reading lets the pty fill up.
  void HoldReading(bool hold) { Holding.store(hold); }

  // Closes the board's end: the program's side sees the line hang up.
  void Hangup() {
    Stop.store(true);
    if (Reader.joinable()) Reader.join();
    if (Master >= 0) close(Master);
    Master = -1;
  }

  std::string SlavePath;
  int Master = -1;
  int Slave = -1;  // kept open so the test can read the line's settings

 private:
  void ReadLoop() {
    char buffer[65536];
    while (!Stop.load()) {
      if (Holding.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      pollfd p{Master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(Master, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard guard(Lock);
        Got.append(buffer, static_cast<size_t>(n));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // nobody holds the slave yet
      }
    }
  }

  std::thread Reader;
  std::mutex Lock;
  std::string Got;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Holding{false};
};

// Polls a condition in the test's own time (a test may sleep; the program never does).
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  return PollUntil(condition, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(1));
}

inline std::function<void()>& SerialTestSteps() {
  static std::function<void()> steps;
  return steps;
}

// Runs steps as the program's body (no console started); returns the exit code.
inline int RunAsProgram(std::function<void()> steps) {
  HeadlessBackend backend;
  SerialTestSteps() = std::move(steps);
  int code = RunProgramEntry(backend, [] { SerialTestSteps()(); });
  SerialTestSteps() = nullptr;
  return code;
}

// A long stream in which neighbouring bytes differ, so a lost, doubled or swapped byte shows.
inline std::string CountingBytes(size_t count, size_t start = 0) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((start + i) * 7 % 251);
  return bytes;
}
