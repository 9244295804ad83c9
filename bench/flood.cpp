// bench_flood: prints 10 MiB as 131072 lines of 79 characters and a LF, in
// blocks of 512 lines, the same way whether its output is a terminal or a
// file, so a captured run and a redirected one do the same work.
#include <unistd.h>

#include <cerrno>
#include <cstring>

int main() {
  constexpr int LineBytes = 80, LinesPerBlock = 512, Blocks = 256;
  static char block[LineBytes * LinesPerBlock];
  const char* text = "The quick brown fox jumps over the lazy dog, 0123456789 abcdefghijklmnopqrstuvw";
  for (int i = 0; i < LinesPerBlock; ++i) {
    std::memcpy(block + i * LineBytes, text, LineBytes - 1);
    block[i * LineBytes + LineBytes - 1] = '\n';
  }
  for (int b = 0; b < Blocks; ++b) {
    size_t done = 0;
    while (done < sizeof block) {
      ssize_t n = write(STDOUT_FILENO, block + done, sizeof block - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 1;
      done += static_cast<size_t>(n);
    }
  }
  return 0;
}
