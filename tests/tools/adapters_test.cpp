// The one assembler adapter left, as4: with no 6804 assembler packaged it says
// so in one line and removes a stale .s19. (The other families have our own
// assemblers: tests/crossasm.)
#include <gtest/gtest.h>

#include "tests/tools/tool_support.h"

namespace {

using namespace tool_support;

const std::string AdapterDir = KORVANEL_SOURCE_DIR "/tools/adapters/";

TEST(UnpackagedFamilies, SayInOneLineThatNoAssemblerIsInstalled) {
  ScratchDir dir;
  WriteHostFile(dir / "prog.asm", " NOP\n");
  WriteHostFile(dir / "prog.s19", "S9030000FC\n");
  RunResult run = RunIn(dir.Path, {AdapterDir + "as4", "prog.asm"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Output, "as4: no 6804 assembler on this system\n");
  EXPECT_FALSE(fs::exists(dir / "prog.s19")) << "a stale object would be uploaded";
}

}  // namespace
