// Random DOS names through MapDosName inside a small tree (no symbolic links,
// so a lexical check is the real one). Properties: a mapped name never leads
// outside the mount root unless it was a host path starting with "/", which is
// kept as it is (cut to 79 characters); the result always fits its room and
// is terminated; a refusal carries a DOS error; the same name maps the same way.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>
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
    // Two spellings of one directory: the exact one must win; either may be taken
    // for another case, so both hold the same directories below them.
    fs::create_directories(directory + "/sub/Deep");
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

bool PlainComponent(const std::string& c) {
  if (c.empty() || c == "." || c == "..") return false;
  for (char ch : c)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-' && ch != '.') return false;
  return true;
}

bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The spellings a component may take in a directory: the exact one alone, or
// every entry equal but for case, or (none existing) the component as written.
std::vector<std::string> Spellings(const std::string& directory, const std::string& component) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(directory + "/" + component, ignored))) return {component};
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(directory, ignored))
    if (SameLetters(entry.path().filename().string(), component)) found.push_back(entry.path().filename().string());
  if (found.empty()) found.push_back(component);
  return found;
}

// Every host path a plain name may map to (empty: it must be refused); false
// when the name is not plain and the walk has nothing to say.
bool ExpectedPaths(std::string name, const std::string& root, std::vector<std::string>& paths) {
  if (name.size() >= 2 && name[1] == ':') {
    if (name[0] != 'C' && name[0] != 'c') return false;
    name = name.substr(2);
  }
  std::vector<std::string> components;
  std::string current;
  for (char ch : name + "\\") {
    if (ch != '\\' && ch != '/') { current += ch; continue; }
    if (!current.empty() && !PlainComponent(current)) return false;
    if (!current.empty()) components.push_back(current);
    current.clear();
  }
  paths = {root};
  for (size_t i = 0; i < components.size(); ++i) {
    std::vector<std::string> next;
    for (const std::string& base : paths)
      for (const std::string& spelled : Spellings(base, components[i])) {
        std::string path = base + "/" + spelled;
        if (i + 1 == components.size() || std::filesystem::is_directory(path)) next.push_back(path);
      }
    paths = next;
  }
  return true;
}

bool InsideRoot(const std::string& hostPath, const std::string& root) {
  std::string full = hostPath.empty() || hostPath[0] != '/' ? root + "/" + hostPath : hostPath;
  std::string normal = Normalise(full);
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal == root || normal.compare(0, root.size() + 1, root + "/") == 0;
}

// For a plain name: refused exactly when no path the tree allows fits the
// room (with error 3), and otherwise mapped to one of those paths.
void CheckAgainstTheTree(const std::string& name, const std::string& root, int capacity, bool mapped,
                         const char* hostPath, int error) {
  std::string dosName = name.substr(0, 79);
  dosName = dosName.substr(0, strnlen(dosName.c_str(), dosName.size()));
  std::vector<std::string> expected;
  if (dosName.empty() || dosName[0] == '/' || !ExpectedPaths(dosName, root, expected)) return;
  std::vector<std::string> fitting;
  for (const std::string& path : expected)
    if (path.size() < static_cast<size_t>(capacity)) fitting.push_back(path);
  FuzzCheck(mapped == !fitting.empty(), "\"%s\" (room %d) %s", dosName.c_str(), capacity,
            mapped ? "maps, but a directory on its way is missing or it does not fit" : "is refused");
  if (!mapped) {
    FuzzCheck(error == ErrPathNotFound, "\"%s\" is refused with error %d, not 3", dosName.c_str(), error);
    return;
  }
  std::string result(hostPath, strnlen(hostPath, capacity));
  FuzzCheck(std::find(fitting.begin(), fitting.end(), result) != fitting.end(),
            "\"%s\" maps to \"%s\", the tree says \"%s\"", dosName.c_str(), result.c_str(), fitting[0].c_str());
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
  CheckAgainstTheTree(name, root, capacity, mapped, hostPath.get(), error);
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
