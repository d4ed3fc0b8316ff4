// Locality: a change to the input may move output pixels only near it. Each
// 1920x1080 frame is traced as it is and with one change (a block set to
// paper, ink or a grey; columns or rows added at one side); every output
// pixel that differs is measured by its distance to the nearest changed
// input pixel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "distance.h"
#include "grey_bench.h"

namespace bench {

namespace {

// The text page, the ffmpeg frames and both photos are made at this size. The first block in
// Changes is centred in it, (1920 - 64) / 2 = 928 and (1080 - 64) / 2 = 508, so a new size would
// leave that block off centre.
constexpr int kWidth = 1920, kHeight = 1080;
// Serves twice: as the limit of the target and as the line past which Measure counts a pixel as
// beyond. A distance of exactly 24 still passes and is not counted.
constexpr double kReach = 24;  // input pixels an output change may lie from its cause
const char kPhoto[] = "/usr/share/backgrounds/mate/nature/Storm.jpg";
const char kHeldOutPhoto[] = "/usr/share/backgrounds/mate/nature/TwoWings.jpg";

// A change is either a block or an enlargement: Apply draws the block only when columns and rows
// are both 0, so x and y mean nothing once either is set.
struct Change {
  std::string name;
  int x = 0, y = 0, value = 0;  // a 64 x 64 block at (x, y) set to value
  int columns = 0, rows = 0;    // or this many added at the right or the bottom, of value
  bool heldOut = false;
};

// The order matters, since results are stored and printed by position in this list. It holds four
// blocks, two column changes, four held-out blocks and one row change, eleven in all.
std::vector<Change> Changes() {
  std::vector<Change> all;
  auto blocks = [&](int x, int y, bool heldOut) {
    const std::pair<const char*, int> values[] = {
        {"paper", 255}, {"ink", 0}, {"grey 96", 96}, {"grey 160", 160}};
    for (const auto& [name, value] : values) {
      Change c;
      c.name = "block " + std::to_string(x) + "," + std::to_string(y) + " " + name;
      c.x = x;
      c.y = y;
      c.value = value;
      c.heldOut = heldOut;
      all.push_back(c);
    }
  };
  blocks(928, 508, false);
  Change column;
  column.name = "1 paper column at the right";
  column.columns = 1;
  column.value = 255;
  all.push_back(column);
  // The same object is pushed again, so the name, the count and the value must all be set anew;
  // whatever is not overwritten carries over from the paper column.
  column.name = "8 ink columns at the right";
  column.columns = 8;
  column.value = 0;
  all.push_back(column);
  blocks(300, 740, true);
  Change rows;
  rows.name = "8 ink rows at the bottom";
  rows.rows = 8;
  rows.value = 0;
  rows.heldOut = true;
  all.push_back(rows);
  return all;
}

// Fills the whole enlarged frame with the value first and copies the base over its top left
// corner, so the added columns or rows are what remains of the fill. Base and result have
// different row lengths when columns are added, which is why rows are copied one by one with a
// stride for each.
GreyFrame Apply(const GreyFrame& base, const Change& c) {
  GreyFrame f;
  f.width = base.width + c.columns;
  f.height = base.height + c.rows;
  f.grey.assign(static_cast<std::size_t>(f.width) * f.height, static_cast<std::uint8_t>(c.value));
  for (int y = 0; y < base.height; ++y)
    std::copy_n(base.grey.begin() + static_cast<std::ptrdiff_t>(y) * base.width, base.width,
                f.grey.begin() + static_cast<std::ptrdiff_t>(y) * f.width);
  // The block is cut off at the right and bottom edges but not at the left or top, so x and y must
  // not be negative.
  if (c.columns == 0 && c.rows == 0)
    for (int y = c.y; y < std::min(f.height, c.y + 64); ++y)
      for (int x = c.x; x < std::min(f.width, c.x + 64); ++x)
        f.grey[static_cast<std::size_t>(y) * f.width + x] = static_cast<std::uint8_t>(c.value);
  return f;
}

// Pixels of `changed` that differ from `base` (all of those beyond its size).
std::vector<std::uint8_t> ChangedMask(const GreyFrame& base, const GreyFrame& changed) {
  // Starting from 1 marks the added columns and rows as changed, whatever their value; the loop
  // then overwrites the part both pictures share. The changed picture must be at least as large as
  // the base in both directions.
  std::vector<std::uint8_t> mask(changed.grey.size(), 1);
  for (int y = 0; y < base.height; ++y)
    for (int x = 0; x < base.width; ++x)
      mask[static_cast<std::size_t>(y) * changed.width + x] =
          base.grey[static_cast<std::size_t>(y) * base.width + x] !=
          changed.grey[static_cast<std::size_t>(y) * changed.width + x];
  return mask;
}

// Distances are in input pixels at every scale, while changed and beyond count output pixels. At
// scale 2 one input pixel can therefore add four to a count.
struct Reach {
  long changed = 0;    // output pixels that differ, within the base picture's output
  long beyond = 0;     // of them, farther than kReach from every changed input pixel
  double far = 0;      // the largest such distance, input pixels
  int greyBeyond = 0;  // the largest grey change beyond kReach
  double farBig = 0;   // the largest distance of a change of more than one grey level
  bool ok = false;
};

// Compares the two outputs over the base output's extent, so output that belongs to added columns
// or rows is not judged. The distance array is laid out for the changed input, whose width is
// inputWidth, and each output is indexed by its own width.
Reach Measure(const GreyFrame& baseOut, const GreyFrame& changedOut,
              const std::vector<double>& distance, int inputWidth, int scale) {
  Reach r;
  const int width = changedOut.width;
  for (int y = 0; y < baseOut.height; ++y)
    for (int x = 0; x < baseOut.width; ++x) {
      const int a = baseOut.grey[static_cast<std::size_t>(y) * baseOut.width + x];
      const int b = changedOut.grey[static_cast<std::size_t>(y) * width + x];
      if (a == b) continue;
      ++r.changed;
      // Maps an output pixel back to the input pixel it came from: at scale 2, output (101, 41)
      // falls in input (50, 20). The minimum keeps x in the row should the output be wider than
      // inputWidth times scale.
      const int ix = std::min(inputWidth - 1, x / scale), iy = y / scale;
      const double d = distance[static_cast<std::size_t>(iy) * inputWidth + ix];
      r.far = std::max(r.far, d);
      // A pixel going from 200 to 201 raises far but not farBig; from 200 to 202 it raises both.
      // The target reads farBig.
      if (std::abs(a - b) > 1) r.farBig = std::max(r.farBig, d);
      if (d > kReach) {
        ++r.beyond;
        r.greyBeyond = std::max(r.greyBeyond, std::abs(a - b));
      }
    }
  // Set even when no output pixel differs: the distances are then 0 and the target is met. It
  // stays false only where Measure was never called.
  r.ok = true;
  return r;
}

struct Frame {
  std::string name;
  GreyFrame picture;
  int scale = 1;
};

// Every locality figure rests on DistanceToMask, so it is compared with an exhaustive search
// first. The mask is small because that search visits all pairs of pixels: 53 x 37 = 1961 pixels,
// about 3.8 million pairs.
bool CheckDistances() {
  // The transform against brute force on a small scattered mask.
  const int w = 53, h = 37;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
  // A fixed start gives the same mask on each run. The shift by 8 drops the low bits, which repeat
  // after short periods in a generator that wraps at a power of two. Two draws may hit the same
  // pixel, but at least one pixel is set, so the search below finds a distance for every pixel.
  unsigned s = 12345;
  for (int i = 0; i < 9; ++i) {
    s = s * 1103515245u + 12345u;
    mask[(s >> 8) % mask.size()] = 1;
  }
  const std::vector<double> d = DistanceToMask(mask, w, h);
  double worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double best = 1e300;
      for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u)
          if (mask[static_cast<std::size_t>(v) * w + u])
            best = std::min(best, std::hypot(double(x - u), double(y - v)));
      worst = std::max(worst, std::fabs(best - d[static_cast<std::size_t>(y) * w + x]));
    }
  return worst < 1e-9;
}

// Builds the tuned frames. A picture that cannot be made is reported and skipped, so there may be
// fewer than six and callers must go by the size of the list.
std::vector<Frame> Frames(const std::string& dir) {
  std::vector<Frame> frames;
  // The picture is taken by value, so the text page and the photo can be added twice, for scale 1
  // and scale 2, without being made again.
  auto add = [&](const std::string& name, GreyFrame picture, int scale) {
    if (picture.grey.empty()) {
      std::printf("%s: could not be made, left out\n", name.c_str());
      return;
    }
    frames.push_back({name, std::move(picture), scale});
  };
  const GreyFrame text = TextPage(kWidth, kHeight);
  const GreyFrame photo = PhotoFrame(kPhoto, kWidth, kHeight, dir);
  add("text page", text, 1);
  add("testsrc2", LavfiFrame("testsrc2", kWidth, kHeight, dir), 1);
  add("mandelbrot", LavfiFrame("mandelbrot", kWidth, kHeight, dir), 1);
  add("photo (Storm.jpg)", photo, 1);
  add("text page, scale 2", text, 2);
  add("photo, scale 2", photo, 2);
  return frames;
}

// The index into reach is the mode number that LocalityPart uses for tracing: 0 is grey-aware, 1
// is --binary.
struct Result {
  Reach reach[2];  // grey-aware, --binary
  bool inputChanged = false;
};

// The block size, the grey values and the list of frames are written out by hand here, so edits to
// Changes or Frames must be carried over. The frame size, the reach and the photo paths come from
// the constants.
void PrintLegend() {
  std::printf(
      "\n== locality\n"
      "Frames %dx%d: the text page, ffmpeg's testsrc2 and mandelbrot (luma, left grey), and\n"
      "a photo (%s,\n"
      "from mate-backgrounds, cut to the frame); the text page and the photo also at scale 2.\n"
      "Each traced as it is and with one change: a 64 x 64 block set to paper (255), ink\n"
      "(0) or a grey, or columns added at the right (the output compared over the frame's\n"
      "own extent). Traced at scale S, gamma 1, one thread. chg: output pixels that differ;\n"
      "far: the largest distance (input pixels) from such a pixel to the nearest changed\n"
      "input pixel; beyond: pixels farther than %.0f px, and max: their largest grey\n"
      "change; far>1: far of the changes of more than one grey level. A change of one level\n"
      "far off along the rows of a change is the rounding of the renderer's running sums\n"
      "(--binary shows it too), so the target leaves those out. Target (grey-aware):\n"
      "far>1 <= %.0f px for every change; --binary for comparison. Held out: a block\n"
      "elsewhere, rows added at the bottom, and a second photo (%s).\n",
      kWidth, kHeight, kPhoto, kReach, kReach, kHeldOutPhoto);
}

// Expects results frame by frame, with the changes of one frame next to each other, as
// LocalityPart fills them. Frames from index tunedFrames on count as held out.
void PrintResults(const std::vector<Frame>& frames, std::size_t tunedFrames,
                  const std::vector<Change>& changes, const std::vector<Result>& results,
                  Tally& tally) {
  std::printf("%-22s %-30s %5s | %8s %6s %6s %3s %6s | %8s %6s %6s %3s %6s  %s\n", "frame",
              "change", "set", "grey chg", "far", "beyond", "max", "far>1", "bin chg", "far",
              "beyond", "max", "far>1", "target");
  for (int f = 0; f < static_cast<int>(frames.size()); ++f)
    for (int c = 0; c < static_cast<int>(changes.size()); ++c) {
      const bool heldOut = f >= static_cast<int>(tunedFrames) || changes[c].heldOut;
      const Result& r = results[static_cast<std::size_t>(f) * changes.size() + c];
      std::printf("%-22s %-30s %5s | ", frames[f].name.c_str(), changes[c].name.c_str(),
                  heldOut ? "held" : "tuned");
      // Happens when a change has no effect, such as a paper block on a part of the page that is
      // paper already. Such a row, like one whose grey-aware run failed, is printed without a
      // target being checked.
      if (!r.inputChanged) {
        std::printf("no input pixel changes\n");
        continue;
      }
      if (!r.reach[0].ok) {
        std::printf("left out: a run failed\n");
        continue;
      }
      // The target looks at the grey-aware run alone. A failed --binary run leaves dashes in its
      // columns and does not affect the verdict.
      const bool pass = tally.Check(r.reach[0].farBig <= kReach, heldOut);
      for (int m = 0; m < 2; ++m) {
        const Reach& e = r.reach[m];
        if (e.ok)
          std::printf("%8ld %6.0f %6ld %3d %6.0f", e.changed, e.far, e.beyond, e.greyBeyond,
                      e.farBig);
        else
          std::printf("%8s %6s %6s %3s %6s", "-", "-", "-", "-", "-");
        std::printf("%s", m == 0 ? " | " : "");
      }
      std::printf("  %s\n", PassText(pass));
    }
}

}  // namespace

// Works in two passes: the unchanged frames are traced in both modes and kept, then each change is
// traced and compared with them. The verdicts are taken afterwards in PrintResults, in list order,
// so the report does not depend on which worker finished first.
void LocalityPart(const BenchSetup& setup, const std::vector<Group>& uniform, Tally& tally) {
  PrintLegend();
  // The tally may already hold counts from elsewhere; the closing line subtracts this copy to show
  // the counts added here.
  const Tally before = tally;
  if (!CheckDistances()) {
    std::printf("FAIL: the distance transform disagrees with brute force; locality not measured\n");
    tally.Check(false, false);
    return;
  }
  std::vector<Frame> frames = Frames(setup.dir);
  // Taken before the second photo is added, because this number is the border between tuned and
  // held-out frames.
  const std::size_t tunedFrames = frames.size();
  if (GreyFrame held = PhotoFrame(kHeldOutPhoto, kWidth, kHeight, setup.dir); !held.grey.empty())
    frames.push_back({"photo (TwoWings.jpg)", std::move(held), 1});
  else
    std::printf("photo %s: could not be made, left out\n", kHeldOutPhoto);
  const std::vector<Change> changes = Changes();
  const int frameCount = static_cast<int>(frames.size());
  const int changeCount = static_cast<int>(changes.size());
  // The frames as they are first, then each change measured as it is traced.
  std::vector<GreyFrame> bases(2 * frames.size());
  std::vector<bool> baseOk(bases.size(), false);
  Failures failures;
  // Writes the input, runs the tracer on it and reads the result into output. The file names
  // depend on the worker, so that workers running at once do not overwrite each other's pictures.
  auto trace = [&](const Frame& frame, const GreyFrame& input, int mode, int worker,
                   GreyFrame& output) {
    const std::string in = setup.WorkerFile(worker, "frame.pgm");
    const std::string out = setup.WorkerFile(worker, "frame-out.pgm");
    // Set in advance because a failed WritePgm ends the && before TraceGreymap could supply a
    // message.
    std::string error = "cannot write " + in;
    const bool done =
        WritePgm(input, in) && TraceGreymap(setup, mode == 0 ? Mode::GreyAware : Mode::Binary, in,
                                            frame.scale, out, output, error);
    if (!done) failures.Add(frame.name, error);
    return done;
  };
  // Job i is frame i / 2 in mode i % 2, so job 7 is frame 3 with --binary. The next loop reads
  // these outputs and must not start before they are complete.
  ForEachParallel(2 * frameCount, setup.workers, [&](int i, int worker) {
    baseOk[i] = trace(frames[i / 2], frames[i / 2].picture, i % 2, worker, bases[i]);
  });
  std::vector<Result> results(static_cast<std::size_t>(frameCount) * changeCount);
  ForEachParallel(frameCount * changeCount, setup.workers, [&](int i, int worker) {
    // With eleven changes, job 25 is frame 2 and change 3. PrintResults finds the result by the
    // same order.
    const int f = i / changeCount, c = i % changeCount;
    const GreyFrame changed = Apply(frames[f].picture, changes[c]);
    const std::vector<std::uint8_t> mask = ChangedMask(frames[f].picture, changed);
    Result& r = results[i];
    r.inputChanged = std::find(mask.begin(), mask.end(), 1) != mask.end();
    // Stops before the distances are computed: with no changed pixel there is no nearest one to
    // measure to. It also saves two traces.
    if (!r.inputChanged) return;
    const std::vector<double> distance = DistanceToMask(mask, changed.width, changed.height);
    for (int m = 0; m < 2; ++m) {
      GreyFrame output;
      // Without the base output there is nothing to compare with, so the changed picture is not
      // traced either and ok stays false. The base is found at 2 * f + m, the numbering of the
      // first pass.
      if (baseOk[2 * f + m] && trace(frames[f], changed, m, worker, output))
        r.reach[m] = Measure(bases[2 * f + m], output, distance, changed.width, frames[f].scale);
    }
  });
  failures.Report("locality");

  PrintResults(frames, tunedFrames, changes, results, tally);
  // Runs before the summary, so targets it adds to the tally are part of the figures printed
  // below.
  UniformCheck(setup, uniform, tally);
  std::printf("locality: %d of %d targets missed; held out: %d of %d missed\n",
              tally.missed - before.missed, tally.targets - before.targets,
              tally.heldMissed - before.heldMissed, tally.heldTargets - before.heldTargets);
}

}  // namespace bench
