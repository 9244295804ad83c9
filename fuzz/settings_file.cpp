// Random bytes as CONFIG.CFG, loaded by the program's own start-up path
// (LoadSettings inside RunProgramEntry on a headless backend). Properties: the
// load never fails on a file that exists; each of the nine fields is exactly
// what the DOS line rules give for its line, cut to its capacity; PortOffset
// follows "1" and "2" and keeps its value otherwise; WorkDir is "C:" and the
// work file name is empty. Then SaveSettings writes the nine values as CR LF
// lines and a second load gives exactly the same nine values back.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/text_model.h"
#include "platform/headless.h"
#include "platform/program.h"
#include "settings/settings.h"

namespace {

void LoadOnly() { LoadSettings(); }
void SaveThenLoad() {
  SaveSettings();
  LoadSettings();
}

// The nine fields in file order.
std::string FieldText(int i) {
  if (i == 0) return std::string(Settings.EditorPath.View());
  if (i == 1) return std::string(Settings.AssemblerName.View());
  if (i == 8) return std::string(Settings.PrinterCode.View());
  return std::string((Settings.*SerialFields[i - 2]).View());
}

void CheckField(const char* name, TextView value, int capacity, const std::string& expected) {
  FuzzCheck(value.Length <= capacity, "%s holds %d characters, more than %d", name, value.Length, capacity);
  FuzzCheck(value.View() == expected, "%s is \"%.*s\", the line reads \"%s\"", name, value.Length,
            reinterpret_cast<const char*>(value.Chars), expected.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& directory = FuzzScratchDirectory();
  WriteWholeFile(directory + "/CONFIG.CFG", data, size);

  uint16_t offsetBefore = size % 2 ? 0x100 : 0;  // either value may stand before a load
  PortOffset = offsetBefore;
  HeadlessBackend backend;
  int code = RunProgramEntry(backend, LoadOnly);
  FuzzCheck(code == 0, "loading an existing CONFIG.CFG ended with code %d", code);

  TextModel file{std::string_view(reinterpret_cast<const char*>(data), size)};
  CheckField("EditorPath", Settings.EditorPath, 80, file.ReadLine(80));
  CheckField("AssemblerName", Settings.AssemblerName, 255, file.ReadLine(255));
  static const char* const SerialNames[6] = {"SerialPort",     "SerialSpeed",    "SerialParity",
                                             "SerialDataBits", "SerialStopBits", "LocalEcho"};
  for (int i = 0; i < 6; ++i)
    CheckField(SerialNames[i], Settings.*SerialFields[i], 255, file.ReadLine(255));
  CheckField("PrinterCode", Settings.PrinterCode, 255, file.ReadLine(255));

  uint16_t expectedOffset = offsetBefore;
  if (Settings.SerialPort.View() == "1") expectedOffset = 0x100;
  if (Settings.SerialPort.View() == "2") expectedOffset = 0;
  FuzzCheck(PortOffset == expectedOffset, "PortOffset %#x, expected %#x", PortOffset, expectedOffset);
  FuzzCheck(WorkDir.View() == "C:", "WorkDir is \"%.*s\" at the drive root", WorkDir.Length,
            reinterpret_cast<const char*>(WorkDir.Chars));
  FuzzCheck(WorkFileName.Length == 0, "the work file name is not emptied");

  std::string loaded[9], written;
  for (int i = 0; i < 9; ++i) {
    loaded[i] = FieldText(i);
    written += loaded[i] + "\r\n";
  }
  code = RunProgramEntry(backend, SaveThenLoad);
  FuzzCheck(code == 0, "saving and loading again ended with code %d", code);
  FuzzCheck(ReadWholeFile(directory + "/CONFIG.CFG") == written, "CONFIG.CFG is not the nine values as CR LF lines");
  for (int i = 0; i < 9; ++i) FuzzCheck(FieldText(i) == loaded[i], "field %d changed in a save and load", i + 1);
  return 0;
}
