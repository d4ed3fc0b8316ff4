/*
 * Makes the grey test frames and writes them as 32-bit BMP. Text and large shapes are built as
 * outlines and turned into greys through their exact coverage; the other pictures come from an
 * ffmpeg child process that leaves a temporary file in the caller's directory, which is read back
 * and removed. Frames hold their rows top to bottom, and only the BMP writer turns them over. A
 * missing text font or a failed ffmpeg frame gives an empty result, while the busy frame falls
 * back to a picture computed here.
 */
#include "frames.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>

#include "bitmap.h"
#include "glyphs.h"
#include "read/image.h"
#include "render/render.h"
#include "shapes.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawnp gives the child this
// process's environment.
extern char** environ;

namespace bench {

namespace {

const char kFontDir[] = "/usr/share/fonts/truetype/dejavu/";

// Full coverage becomes ink 0 and none becomes paper 255; a quarter gives 191.25, rounded to 191.
// The cast relies on coverage within 0 to 1.
GreyFrame FromCoverage(const Tracing& t) {
  GreyFrame f;
  f.width = t.width;
  f.height = t.height;
  const std::vector<float> c = RenderCoverage(t, 1);
  f.grey.resize(c.size());
  for (std::size_t i = 0; i < c.size(); ++i)
    f.grey[i] = static_cast<std::uint8_t>(std::lround(255 * (1 - c[i])));
  return f;
}

// Writes the low byte first whatever the host's byte order, as BMP requires; through Put32, 1080
// comes out as 38 04 00 00.
void Put16(std::FILE* f, unsigned v) {
  std::fputc(v & 255, f);
  std::fputc((v >> 8) & 255, f);
}
void Put32(std::FILE* f, unsigned v) {
  Put16(f, v & 0xffff);
  Put16(f, v >> 16);
}

}  // namespace

GreyFrame TextPage(int width, int height) {
  Tracing t;
  t.width = width;
  t.height = height;
  auto font = GlyphSource::Open(std::string(kFontDir) + "DejaVuSans.ttf");
  if (!font) return {};
  const char* words =
      "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. "
      "Sphinx of black quartz, judge my vow! 0123456789 (alpha, beta & gamma) #42 @home. ";
  const std::size_t n = std::strlen(words);
  const int ppem = 13, lineHeight = 16;
  // Runs on from line to line and wraps at the end of the text, so each line starts where the last
  // one stopped and the lines differ.
  std::size_t next = 0;
  // Keeps 4 pixels below the last baseline for descenders. At height 1080 the baselines run from
  // 16 to 1072, which is 67 lines.
  for (int baseline = 16; baseline + 4 < height; baseline += lineHeight) {
    double x = 8;
    while (x < width - 16) x += font->Append(t, words[next++ % n], ppem, x, baseline);
  }
  return FromCoverage(t);
}

// The positions are fixed pixels laid out for 1920x1080 and do not scale with the arguments.
// Without the font the glyphs are left out and the other shapes still drawn.
GreyFrame LargeShapes(int width, int height) {
  Tracing t;
  t.width = width;
  t.height = height;
  if (auto font = GlyphSource::Open(std::string(kFontDir) + "DejaVuSerif-Bold.ttf")) {
    double x = 60;
    for (const char c : std::string("Qg&8")) x += font->Append(t, c, 320, x, 380);
  }
  t.outlines.push_back(Circle(1500, 250, 180));
  // Same centre, opposite direction: this cuts the disc above into a ring 180 - 110 = 70 pixels
  // wide.
  t.outlines.push_back(Circle(1500, 250, 110, -1));
  t.outlines.push_back(Circle(300, 800, 200));
  t.outlines.push_back(Polygon(Star(800, 760, 240, 100, 7, 0.2)));
  t.outlines.push_back(Polygon(RotatedRect(1300, 750, 300, 300, 0.5)));
  t.outlines.push_back(Polygon(RotatedRect(1650, 850, 420, 40, -0.9)));
  t.outlines.push_back(Polygon(RotatedRect(1000, 500, 1700, 22, 0.03)));
  return FromCoverage(t);
}

// Returns a full frame on either path and writes `source` on both, so the pointer must not be
// null.
GreyFrame BusyFrame(int width, int height, const std::string& dir, std::string* source) {
  const std::string bmp = dir + "/mandelbrot.bmp";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string lavfi = "mandelbrot=s=" + size;
  const char* argv[] = {"ffmpeg", "-nostdin",    "-v",        "quiet", "-y",        "-f",   "lavfi",
                        "-i",     lavfi.c_str(), "-frames:v", "1",     bmp.c_str(), nullptr};
  pid_t pid;
  // Only a normal exit with code 0 gives status 0; starting at -1 sends a failed spawn down the
  // same path as a failed run.
  int status = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
    waitpid(pid, &status, 0);
  GreyFrame f;
  f.width = width;
  f.height = height;
  f.grey.assign(static_cast<std::size_t>(width) * height, 255);
  if (status == 0) {
    // Read back thresholded, as the tracer would read it.
    Bitmap read;
    // A failed read is not an error here: the size check below decides whether the picture is used
    // or the bands are computed.
    try {
      read = ReadImageFile(bmp, ReadOptions{}).bitmap;
    } catch (const Failure&) {
    }
    std::remove(bmp.c_str());
    if (read.width == width && read.height == height) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (GetPixel(read, x, y)) f.grey[static_cast<std::size_t>(y) * width + x] = 0;
      *source = "ffmpeg mandelbrot";
      return f;
    }
  }
  // Escape-time bands of the Mandelbrot set.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::complex<double> c(-0.7453 + (x - width / 2.0) * 0.00012,
                                   0.1127 + (y - height / 2.0) * 0.00012);
      std::complex<double> z = 0;
      int i = 0;
      // std::norm is the squared magnitude, so 4 means radius 2, beyond which the orbit is sure to
      // escape. The cap of 400 ends the loop for points that stay inside.
      while (i < 400 && std::norm(z) < 4) {
        z = z * z + c;
        ++i;
      }
      // Four counts of ink, then four of paper: 5 gives 255 and 9 gives 0. Points that reach the
      // cap are ink, as 400 % 8 is 0.
      f.grey[static_cast<std::size_t>(y) * width + x] = (i % 8 < 4) ? 0 : 255;
    }
  }
  *source = "computed mandelbrot bands";
  return f;
}

namespace {

// The first frame ffmpeg decodes from `input` through `filter`, as luma.
GreyFrame FfmpegFrame(const std::vector<std::string>& input, const std::string& filter, int width,
                      int height, const std::string& dir) {
  // The name is fixed, so two calls sharing a directory must not run at once.
  const std::string raw = dir + "/ffmpeg-frame.rgb";
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "quiet", "-y"};
  // ffmpeg applies options to the file that follows them, so the input's come first and the
  // output's stand just before `raw`.
  args.insert(args.end(), input.begin(), input.end());
  if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
  args.insert(args.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
  std::vector<char*> argv;
  // These pointers refer to the strings in `args`, which must not change again before the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int status = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &status, 0);
  // Stays 0 x 0 until the whole picture has been read, which is how callers see a failure.
  GreyFrame f;
  std::FILE* in = status == 0 ? std::fopen(raw.c_str(), "rb") : nullptr;
  if (!in) return f;
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  // Raw video has no header, so the size must be what the filter or source yields; a shorter file
  // counts as a failure.
  std::vector<std::uint8_t> rgb(3 * pixels);
  const bool whole = std::fread(rgb.data(), 1, rgb.size(), in) == rgb.size();
  std::fclose(in);
  std::remove(raw.c_str());
  if (!whole) return f;
  f.width = width;
  f.height = height;
  f.grey.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    // The weights add up to 1000, so equal channels keep their value exactly. Pure red gives
    // 76245, and with the 500 for rounding becomes 76.
    const int luma1000 = 299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2];
    f.grey[i] = static_cast<std::uint8_t>((luma1000 + 500) / 1000);
  }
  return f;
}

}  // namespace

// The size is appended as the first option, so `source` must be a bare name without options of its
// own.
GreyFrame LavfiFrame(const std::string& source, int width, int height, const std::string& dir) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return FfmpegFrame({"-f", "lavfi", "-i", source + "=s=" + size}, "", width, height, dir);
}

// Scaling until both sides are covered and then cropping keeps the proportions: a 4000x3000 photo
// becomes 1920x1440 and loses 180 rows at the top and at the bottom.
GreyFrame PhotoFrame(const std::string& path, int width, int height, const std::string& dir) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  return FfmpegFrame(
      {"-i", path},
      "scale=" + w + ":" + h + ":force_original_aspect_ratio=increase,crop=" + w + ":" + h, width,
      height, dir);
}

GreyFrame Thresholded(const GreyFrame& frame) {
  GreyFrame f = frame;
  // Doubling avoids the fraction in 127.5: 127 gives 254 and becomes ink, 128 gives 256 and
  // becomes paper.
  for (std::uint8_t& g : f.grey) g = 2 * g < 255 ? 0 : 255;
  return f;
}

bool WriteBmp32(const GreyFrame& frame, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // At four bytes a pixel each row is already a multiple of four, so the padding BMP asks for is
  // never needed.
  const unsigned rowBytes = 4u * frame.width;
  const unsigned dataBytes = rowBytes * frame.height;
  std::fputc('B', f);
  std::fputc('M', f);
  // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header. A
  // 1920x1080 frame has 8294400 bytes of them, 8294454 in all.
  Put32(f, 54 + dataBytes);
  Put32(f, 0);
  Put32(f, 54);
  Put32(f, 40);
  Put32(f, frame.width);
  Put32(f, frame.height);  // positive: bottom-up
  Put16(f, 1);
  Put16(f, 32);
  Put32(f, 0);  // uncompressed
  Put32(f, dataBytes);
  Put32(f, 2835);
  Put32(f, 2835);
  Put32(f, 0);
  Put32(f, 0);
  std::vector<std::uint8_t> row(rowBytes);
  // The positive height in the header promises the bottom row first, so the two must change
  // together.
  for (int y = frame.height - 1; y >= 0; --y) {
    for (int x = 0; x < frame.width; ++x) {
      const std::uint8_t g = frame.grey[static_cast<std::size_t>(y) * frame.width + x];
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = g;
      row[4 * x + 3] = 0;
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  return std::fclose(f) == 0;
}

}  // namespace bench
