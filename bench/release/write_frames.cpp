// Writes the speed bench's 1920x1080 frames as the plug-in writes its input
// (32-bit BMP), for the benchmark that runs the Windows tracers under Wine.
// Usage: release_write_frames DIR; prints one line per frame: FILE NAME.
#include <cstdio>
#include <string>

#include "frames.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: release_write_frames DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int width = 1920, height = 1080;
  std::string busySource;
  const struct {
    const char* file;
    const char* name;
    bench::GreyFrame frame;
  } frames[] = {
      {"text.bmp", "text page", bench::TextPage(width, height)},
      {"shapes.bmp", "large shapes", bench::LargeShapes(width, height)},
      {"busy.bmp", "busy frame", bench::BusyFrame(width, height, dir, &busySource)},
  };
  for (const auto& f : frames) {
    if (f.frame.grey.empty() || !bench::WriteBmp32(f.frame, dir + "/" + f.file)) {
      std::fprintf(stderr, "release_write_frames: could not make the %s frame\n", f.name);
      return 1;
    }
    std::printf("%s %s\n", f.file, f.name);
  }
  return 0;
}
