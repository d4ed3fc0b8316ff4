// The speed benchmark's 1920x1080 frames, written as the plug-in writes its
// input: 32-bit BMP, rows bottom-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct GreyFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;  // rows top to bottom
};

// Lines of small text in DejaVu Sans. Empty when the font is missing.
GreyFrame TextPage(int width, int height);
// A few large glyphs and big discs, rings, stars and bars.
GreyFrame LargeShapes(int width, int height);
// A detailed picture: ffmpeg's mandelbrot source when ffmpeg runs, else one
// computed here; `source` says which.
GreyFrame BusyFrame(int width, int height, const std::string& dir, std::string* source);

// The first frame of one of ffmpeg's lavfi sources ("mandelbrot",
// "testsrc2") as the tracer's luma, 0.299 R + 0.587 G + 0.114 B rounded, so
// that it thresholds as the colour frame would. Empty when ffmpeg fails.
GreyFrame LavfiFrame(const std::string& source, int width, int height, const std::string& dir);

// The picture file at `path` (a photo), scaled to cover width x height and
// cut to it, through ffmpeg, as the tracer's luma. Empty when ffmpeg fails.
GreyFrame PhotoFrame(const std::string& path, int width, int height, const std::string& dir);

// Grey below one half of 255 becomes 0, the rest 255: the frame as the
// tracer's default threshold sees it.
GreyFrame Thresholded(const GreyFrame& frame);

bool WriteBmp32(const GreyFrame& frame, const std::string& path);

}  // namespace bench
