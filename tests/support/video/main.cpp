/*
 * Writes a synthetic test clip to a file, as described on the command line. The arguments fill a
 * TestVideo, which then renders and writes itself.
 */
#include <cstdio>
#include <string_view>

#include "tests/support/video/test_video.h"

namespace quarvel {
namespace {

// Has to be kept in step with applyOption, which decides what is accepted.
constexpr const char* kUsage = R"(usage: MakeTestVideo FILE WIDTHxHEIGHT FRAMES [OPTION]...
  depth=N           bits for each sample, 8 to 14
  step=N            show every Nth instant, for a layer with a lower frame rate
  noise=N           amplitude of the noise (default 1)
  view=L,T,W,H      show this part of the scene, in fractions of its size
  interlaced, fade, graded
)";

bool applyOption(const char* option, TestVideo& video) {
  // The assignment is the second operand of &&, so the target is set only when the name matches,
  // and the result tells whether it did.
  const auto flag = [option](std::string_view name, bool& target) { return option == name && (target = true); };
  SceneView& view = video.view;
  // sscanf returns the number of values it stored, so a view with fewer than four numbers is
  // refused like an unknown option.
  return flag("interlaced", video.interlaced) || flag("fade", video.fade) || flag("graded", video.graded) ||
         std::sscanf(option, "depth=%d", &video.format.bitDepthLuma) == 1 ||
         std::sscanf(option, "step=%d", &video.step) == 1 || std::sscanf(option, "noise=%lf", &video.noise) == 1 ||
         std::sscanf(option, "view=%lf,%lf,%lf,%lf", &view.left, &view.top, &view.width, &view.height) == 4;
}

bool parseArguments(int argc, char** argv, TestVideo& video) {
  VideoFormat& format = video.format;
  // The test of argc comes first and guards the reads of argv[2] and argv[3].
  if (argc < 4 || std::sscanf(argv[2], "%5dx%5d", &format.width, &format.height) != 2 ||
      std::sscanf(argv[3], "%d", &video.frames) != 1) {
    return false;
  }
  for (int index = 4; index < argc; index++) {
    if (!applyOption(argv[index], video)) return false;
  }
  // Must follow the loop, because the depth option sets luma alone.
  format.bitDepthChroma = format.bitDepthLuma;
  return format.width > 0 && format.height > 0 && format.width % 2 == 0 && format.height % 2 == 0 &&
         format.bitDepthLuma >= kMinBitDepth && format.bitDepthLuma <= kMaxBitDepth;
}

}  // namespace
}  // namespace quarvel

// Returns 2 for wrong arguments and 1 if the clip could not be written.
int main(int argc, char** argv) {
  quarvel::TestVideo video;
  if (!quarvel::parseArguments(argc, argv, video)) {
    std::fputs(quarvel::kUsage, stderr);
    return 2;
  }
  return video.writeFile(argv[1]) == quarvel::ResultCode::Ok ? 0 : 1;
}
