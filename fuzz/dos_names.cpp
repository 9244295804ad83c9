// Random DOS names through MapDosName inside a small tree (no symbolic links,
// so a lexical check is the real one). Properties: a mapped name never leads
// outside the mount root unless it was a host path starting with "/", which is
// kept as it is (cut to 79 characters); the result always fits its room and
// is terminated; a refusal carries a DOS error; the same name maps the same way.
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos.h"

namespace {

const std::string& MountRoot() {
  static std::string root = [] {
    std::string directory = FuzzScratchDirectory();
    namespace fs = std::filesystem;
    fs::create_directories(directory + "/SUB/Deep");
    fs::create_directories(directory + "/work dir");
    for (const char* name : {"File.TXT", "config.cfg", "PROG.asm", "SUB/Deep/x.s19", "SUB/ERROR.LST"})
      WriteWholeFile(directory + "/" + name, nullptr, 0);
    return fs::canonical(directory).string();
  }();
  return root;
}

// "/a/./b/../c" -> "/a/c", without looking at the disk.
std::string Normalise(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

bool InsideRoot(const std::string& hostPath, const std::string& root) {
  std::string full = hostPath.empty() || hostPath[0] != '/' ? root + "/" + hostPath : hostPath;
  std::string normal = Normalise(full);
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal == root || normal.compare(0, root.size() + 1, root + "/") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string& root = MountRoot();
  MountDriveC(root.c_str());
  int capacity = 1 + (data[0] | (data[1] << 8)) % 600;
  std::string name(reinterpret_cast<const char*>(data + 2), size - 2);

  auto hostPath = std::make_unique<char[]>(capacity);  // exact room: ASan sees a write past it
  int error = 0;
  bool mapped = MapDosName(TextView(name), hostPath.get(), capacity, error);
  if (!mapped) {
    FuzzCheck(error != 0, "a refused name carries no DOS error");
    return 0;
  }
  size_t length = strnlen(hostPath.get(), capacity);
  FuzzCheck(length < static_cast<size_t>(capacity), "the mapped path is not terminated within %d bytes", capacity);
  std::string result(hostPath.get(), length);

  if (!name.empty() && name[0] == '/') {
    std::string kept = name.substr(0, 79);
    kept = kept.substr(0, strnlen(kept.c_str(), kept.size()));
    FuzzCheck(result == kept, "the host path \"%s\" became \"%s\"", kept.c_str(), result.c_str());
  } else {
    FuzzCheck(InsideRoot(result, root), "\"%s\" maps outside the mount root to \"%s\"", name.c_str(), result.c_str());
  }

  auto again = std::make_unique<char[]>(capacity);
  int errorAgain = 0;
  FuzzCheck(MapDosName(TextView(name), again.get(), capacity, errorAgain), "the second mapping failed");
  FuzzCheck(result == again.get(), "the same name mapped to \"%s\" and then \"%s\"", result.c_str(), again.get());
  return 0;
}
