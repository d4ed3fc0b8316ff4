// Slowly moving shapes: 21 frames, each the last moved by a fixed sub-pixel
// step, drawn with exact coverage in 8 bits and traced at scale 4, gamma 1.
// A tracer that snaps edges to the pixel grid draws the shape standing
// still and then jumping a pixel; these figures show how much.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "glyphs.h"
#include "grey_bench.h"
#include "grey_pictures.h"
#include "level_set.h"
#include "render/render.h"
#include "shapes.h"

namespace bench {

namespace {

// Frames run from 0 to 20, which makes 20 steps. A step of 0.05 therefore carries a shape across
// exactly one input pixel, through every phase of the pixel grid.
constexpr int kFrames = 21;
constexpr int kScale = 4;
// The position in this list is the index m used throughout: 0 and 1 are runs of the tracer, 2 is
// computed by LevelSetBaseline. The targets read 0 and compare it with 2, so the order cannot be
// changed on its own.
constexpr int kTracings = 3;  // grey-aware, --binary, the level-set baseline
const char* const kTracingNames[kTracings] = {"grey", "bin", "lvl"};
const char kWord[] = "Glyphs";

// An axis-aligned rectangle's sides at the first frame, in input pixels.
struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// Holds the shape at frame 0; later frames are derived from it by the step. The box has meaning
// only where hasEdges is set, and must then match the outline in first.
struct Sequence {
  std::string name;
  Tracing first;
  Point step;
  double jitterTarget = 0;
  bool hasEdges = false;
  bool maeTarget = true;  // the first sequences' MAE target; the faces' words have none
  bool heldOut = false;
  Box box;
};

// A word of each face at 24 and 14 px/em, starting at a sub-pixel position.
void AddFaceWords(const std::vector<Face>& faces, std::vector<Sequence>& all) {
  // Both sizes of each face become sequences of their own. The size of the picture is worked out
  // from the outline, because the faces differ in how far they reach.
  for (const Face& face : faces)
    for (int ppem : {24, 14}) {
      const int margin = 4;
      Tracing t;
      const double x = AppendText(*face.source, t, FaceWord(face.spec), ppem, margin + 0.23,
                                  margin + ppem + 0.37);
      // The word is shifted right or down only when it starts inside the margin of 4: a left bound
      // of 2.5 is moved by 1.5, one of 4.6 stays where it is.
      const Bounds b = OutlineBounds(t);
      // Italic and script faces reach past their advance and above the em.
      Translate(t, std::max(0.0, margin - b.left), std::max(0.0, margin - b.top));
      // Measured again after the shift, since the picture has to hold the outline where it now
      // lies.
      const Bounds moved = OutlineBounds(t);
      // Takes the larger of AppendText's result and the outline's right bound, then leaves six
      // pixels spare. With 70.3 and 71.2 the width is 72 + 6 = 78. The whole motion is at most one
      // pixel, so the last frame still fits.
      t.width = static_cast<int>(std::ceil(std::max(x, moved.right))) + margin + 2;
      t.height = static_cast<int>(std::ceil(std::max(moved.bottom, ppem * 1.3))) + margin + 2;
      Sequence s;
      s.name =
          "\"" + Utf8(FaceWord(face.spec)) + "\" " + face.spec.name + " " + std::to_string(ppem);
      s.first = std::move(t);
      // The held-out faces also move along y and by another amount: over 20 steps they travel 0.8
      // pixels across and 0.4 down.
      s.step = face.spec.heldOut ? Point{0.04, 0.02} : Point{0.05, 0};
      s.jitterTarget = 0.03;
      // For these words the ratio to the baseline's error is printed for information and no MAE
      // target is checked.
      s.maeTarget = false;
      s.heldOut = face.spec.heldOut;
      all.push_back(std::move(s));
    }
}

// Makes the three plain shapes, the DejaVu words and then the words of the faces. The order here
// is the order of the report.
std::vector<Sequence> Sequences(const std::vector<Face>& faces) {
  std::vector<Sequence> all;
  // Nothing enlarges the picture later, so width and height must leave room for the motion. The
  // disc reaches 14.13 + 9 = 23.13 at first and 24.13 in the last frame, inside its 28 pixels.
  auto framed = [](std::vector<Outline> outlines, int w, int h) {
    Tracing t;
    t.width = w;
    t.height = h;
    t.outlines = std::move(outlines);
    return t;
  };
  // Leaves the other fields at their defaults: an MAE target, no edges, not held out. The
  // rectangle sets its edges afterwards.
  auto moving = [](std::string name, Tracing first, Point step, double jitterTarget) {
    Sequence s;
    s.name = std::move(name);
    s.first = std::move(first);
    s.step = step;
    s.jitterTarget = jitterTarget;
    return s;
  };
  all.push_back(moving("disc r 9", framed({Circle(14.13, 13.71, 9)}, 28, 28), {0.05, 0}, 0.01));
  Sequence rect =
      moving("rectangle 18x11", framed({Polygon(RotatedRect(15.07, 11.71, 18, 11, 0))}, 30, 23),
             {0.05, 0.03}, 0.01);
  rect.hasEdges = true;
  // Must repeat the centre and the half sides given to RotatedRect: left 6.07, top 6.21, right
  // 24.07, bottom 17.21. An error here would show up as an edge error of the tracer.
  rect.box = {15.07 - 9, 11.71 - 5.5, 15.07 + 9, 11.71 + 5.5};
  all.push_back(std::move(rect));
  const double tilt = 20 * std::numbers::pi / 180;
  all.push_back(moving("square 15 at 20deg",
                       framed({Polygon(RotatedRect(15.11, 14.87, 15, 15, tilt))}, 30, 30),
                       {0.05, 0.05}, 0.01));
  // Without this font the word sequences are dropped, but the shapes and the faces' words are
  // still measured.
  auto font = GlyphSource::Open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!font) {
    std::printf("DejaVu Sans not found: the word sequences are left out\n");
    AddFaceWords(faces, all);
    return all;
  }
  for (int ppem : {24, 14}) {
    const int margin = 4;
    Tracing t;
    double x = margin + 0.23;
    // Append returns the advance, so x is the pen position for the next glyph and, after the loop,
    // the end of the word, from which the width is taken. The cast keeps the character code from
    // being negative.
    for (const char* c = kWord; *c; ++c)
      x += font->Append(t, static_cast<unsigned char>(*c), ppem, x, margin + ppem + 0.37);
    t.width = static_cast<int>(std::ceil(x)) + margin + 2;
    t.height = static_cast<int>(std::ceil(ppem * 1.3)) + 2 * margin;
    all.push_back(moving("word " + std::to_string(ppem) + " px/em", std::move(t), {0.05, 0}, 0.03));
  }
  AddFaceWords(faces, all);
  return all;
}

// The edge estimator: per output row wholly inside the middle half of the
// rectangle's height, the ink of the output pixels in a window from 2 input
// pixels outside the true edge to 2 inside (whole output pixels) says where
// the edge is: a window [a, b] holding ink I has its left edge at b - I and
// its right edge at a + I. Adds the squared errors of both edges.
struct EdgeErrors {
  // Sums of squares in input pixels, not yet roots, so that Summarise can add up frames before
  // taking the mean. One row count serves both sides, as each row adds one error to each.
  double left = 0, right = 0;
  int rows = 0;
};

// The windows are read without a bounds check, so the picture must extend at least 2 pixels past
// both edges in every frame. In the last frame the rectangle's right edge is at 25.07 and its
// window ends near 27.07, inside the width of 30.
void MeasureEdges(const GreyFrame& out, const Box& box, EdgeErrors& e) {
  const double quarter = (box.bottom - box.top) / 4;
  // Rounds inwards, so that partly covered rows are left out. In frame 0 the quarter is 2.75,
  // which gives ceil(35.84) = 36 and floor(57.84) = 57: rows 36 to 56, well away from the corners.
  const int y0 = static_cast<int>(std::ceil((box.top + quarter) * kScale));
  const int y1 = static_cast<int>(std::floor((box.bottom - quarter) * kScale));
  // For the left edge at 6.07 the window is output pixels 16 to 32, so a = 4 and b = 8.25. An
  // exact picture holds ink 2.18 there.
  auto window = [&](double edge, double& a, double& b, double& ink, int y) {
    const int x0 = static_cast<int>(std::floor((edge - 2) * kScale));
    const int x1 = static_cast<int>(std::ceil((edge + 2) * kScale));
    a = static_cast<double>(x0) / kScale;
    b = static_cast<double>(x1) / kScale;
    ink = 0;
    for (int x = x0; x < x1; ++x)
      ink += 1.0 - out.grey[static_cast<std::size_t>(y) * out.width + x] / 255.0;
    // Each output pixel is 1 / kScale of an input pixel wide, so the sum becomes a length in input
    // pixels.
    ink /= kScale;
  };
  for (int y = y0; y < y1; ++y) {
    double a, b, ink;
    window(box.left, a, b, ink, y);
    // The ink lies against the inner end of the window: the left edge is 8.25 - 2.18 = 6.07. For
    // the right edge the inner end is a, so the ink is added instead: 22 + 2.07 = 24.07.
    e.left += (b - ink - box.left) * (b - ink - box.left);
    window(box.right, a, b, ink, y);
    e.right += (a + ink - box.right) * (a + ink - box.right);
    ++e.rows;
  }
}

// One frame's measurements, indexed by tracing. The centroids are stored in input pixels, already
// divided by the scale, so they can be subtracted from truth directly.
struct FrameResult {
  bool ok = true;
  Point truth;  // centroid, input pixels
  Score scores[kTracings];
  Point centroids[kTracings];
  EdgeErrors edges[kTracings];
};

struct Figures {
  double mae = 0, centroidRms = 0, centroidMax = 0, jitter = 0;
  double left = 0, right = 0, edges = 0;
};

// Needs all kFrames results to be good: a failed frame would enter with zeros as its centroid.
// MotionPart leaves such sequences out before calling this.
Figures Summarise(const Sequence& seq, const std::vector<FrameResult>& frames, int m) {
  Figures f;
  Score all;
  EdgeErrors edges;
  double sum = 0, jitter = 0;
  for (int i = 0; i < kFrames; ++i) {
    const FrameResult& r = frames[i];
    all.Add(r.scores[m]);
    const double dx = r.centroids[m].x - r.truth.x, dy = r.centroids[m].y - r.truth.y;
    sum += dx * dx + dy * dy;
    f.centroidMax = std::max(f.centroidMax, std::hypot(dx, dy));
    edges.left += r.edges[m].left;
    edges.right += r.edges[m].right;
    edges.rows += r.edges[m].rows;
    // Compares the output's step with the exact step, so a constant offset cancels: an error of
    // 0.1 in every frame gives RMS 0.1 but jitter 0. An output that stands still for 19 steps of
    // 0.05 and then jumps a whole pixel has errors of 0.05 and one of 0.95, a jitter of about
    // 0.22.
    if (i > 0) {
      const FrameResult& p = frames[i - 1];
      const double jx = (r.centroids[m].x - p.centroids[m].x) - (r.truth.x - p.truth.x);
      const double jy = (r.centroids[m].y - p.centroids[m].y) - (r.truth.y - p.truth.y);
      jitter += jx * jx + jy * jy;
    }
  }
  f.mae = all.Mae();
  f.centroidRms = std::sqrt(sum / kFrames);
  // There is one step fewer than there are frames, hence 20 here and 21 above.
  f.jitter = std::sqrt(jitter / (kFrames - 1));
  if (seq.hasEdges && edges.rows > 0) {
    f.left = std::sqrt(edges.left / edges.rows);
    f.right = std::sqrt(edges.right / edges.rows);
    // Pools both sides over twice the rows instead of averaging two roots: 0.01 and 0.03 give
    // about 0.022.
    f.edges = std::sqrt((edges.left + edges.right) / (2 * edges.rows));
  }
  return f;
}

// Each frame's exact centroid and each tracing's centroid error, x and y.
void PrintFrames(const Sequence& seq, const std::vector<FrameResult>& frames) {
  // The errors are signed, output minus exact, so a tracing that lags behind and then jumps shows
  // as a slow drift followed by a change of sign or size.
  std::printf("  %s, per frame: exact centroid; centroid error x, y of", seq.name.c_str());
  for (const char* name : kTracingNames) std::printf(" %s", name);
  std::printf("%s\n", seq.hasEdges ? "; grey's edge RMS left, right" : "");
  for (int i = 0; i < kFrames; ++i) {
    const FrameResult& r = frames[i];
    std::printf("  %2d  %8.4f %8.4f ", i, r.truth.x, r.truth.y);
    for (int m = 0; m < kTracings; ++m)
      std::printf("  %+7.4f %+7.4f", r.centroids[m].x - r.truth.x, r.centroids[m].y - r.truth.y);
    if (seq.hasEdges && r.edges[0].rows > 0)
      std::printf("   %6.4f %6.4f", std::sqrt(r.edges[0].left / r.edges[0].rows),
                  std::sqrt(r.edges[0].right / r.edges[0].rows));
    std::printf("\n");
  }
}

void PrintLegend() {
  std::printf(
      "\n== motion\n"
      "Each sequence: %d frames, each the last moved by the step, drawn as exact coverage in\n"
      "8 bits and traced at scale %d, gamma 1; the word is \"%s\" in DejaVu Sans, then a\n"
      "word in each face listed above (held out: other faces and words, another step).\n"
      "Tracings: grey = grey-aware, bin = --binary, lvl = level-set baseline (bicubic, Keys\n"
      "a = -0.5, one-half level set sampled 4 x 4 per output pixel, box-filtered).\n"
      "MAE: mean absolute error in grey levels against the exact picture at scale %d.\n"
      "Centroid (input pixels): the ink-weighted centre of the output against that of the\n"
      "exact picture at scale %d, distance per frame: RMS and max over the frames.\n"
      "Jitter: RMS over consecutive frames of |output centroid's step - exact step|.\n"
      "Edges (rectangle): per output row in the middle half of its height, a window of\n"
      "whole output pixels from 2 px outside to 2 px inside the true edge; holding ink I, a\n"
      "window [a, b] puts the left edge at b - I, the right edge at a + I. RMS error of\n"
      "left, right, and both over all rows and frames.\n"
      "Targets: jitter(grey) <= 0.01 px (disc, rectangle, square), <= 0.03 px (words);\n"
      "rectangle edges(grey), both, <= 0.02 px; MAE(grey) <= 0.8 MAE(lvl) (DejaVu only).\n\n",
      kFrames, kScale, kWord, kScale, kScale);
  // The widths in this heading must match those of the rows printed in MotionPart.
  std::printf("%-20s %-13s %-4s %7s %8s %7s %7s %7s %7s %7s  %s\n", "sequence", "step", "", "MAE",
              "cent RMS", "max", "jitter", "edge L", "edge R", "both", "targets");
}

}  // namespace

// Measures every frame of the selected sequences in parallel, then summarises and checks targets
// in one thread, in sequence order.
void MotionPart(const BenchSetup& setup, Tally& tally) {
  PrintLegend();
  const Tally before = tally;
  std::vector<Sequence> sequences;
  for (Sequence& s : Sequences(setup.faces))
    if (setup.Selected(s.name)) sequences.push_back(std::move(s));
  const int jobs = static_cast<int>(sequences.size()) * kFrames;
  // Sized before the jobs start, so that each job fills its own slot and nothing is appended while
  // workers run. Job 47 is sequence 2, frame 5.
  std::vector<std::vector<FrameResult>> results(sequences.size(),
                                                std::vector<FrameResult>(kFrames));
  Failures failures;
  ForEachParallel(jobs, setup.workers, [&](int job, int worker) {
    const Sequence& seq = sequences[job / kFrames];
    const int i = job % kFrames;
    FrameResult& r = results[job / kFrames][i];
    Tracing shape = seq.first;
    // Moves the shape from frame 0 by i steps at once, not from the frame before, so rounding
    // errors do not build up and frames can be drawn in any order.
    Translate(shape, i * seq.step.x, i * seq.step.y);
    // The true edges move with the shape; with the box of frame 0 the motion itself would be
    // counted as edge error.
    Box box = seq.box;
    box.left += i * seq.step.x;
    box.right += i * seq.step.x;
    box.top += i * seq.step.y;
    box.bottom += i * seq.step.y;
    const GreyFrame input =
        GreyPicture(RenderCoverage(shape, 1), shape.width, shape.height, kFullContrast);
    // The exact picture at the output's scale. It is both the reference for Compare and the source
    // of the exact centroid, so the centroid is brought back to input pixels.
    const std::vector<float> truth = RenderCoverage(shape, kScale);
    const Point c = CoverageCentroid(truth, shape.width * kScale);
    r.truth = {c.x / kScale, c.y / kScale};
    const std::string in = setup.WorkerFile(worker, "in.pgm");
    const std::string out = setup.WorkerFile(worker, "out.pgm");
    if (!WritePgm(input, in)) {
      failures.Add(seq.name, "cannot write " + in);
      r.ok = false;
      return;
    }
    for (int m = 0; m < kTracings && r.ok; ++m) {
      GreyFrame traced;
      std::string error;
      // The baseline works on the picture in memory, while the two tracer modes read the file
      // written above. Both hold the same grey values in 8 bits.
      if (m == 2) {
        traced = LevelSetBaseline(input, kScale);
      } else if (!TraceGreymap(setup, m == 0 ? Mode::GreyAware : Mode::Binary, in, kScale, out,
                               traced, error)) {
        failures.Add(seq.name, error);
        r.ok = false;
        break;
      }
      // Checked before anything is compared, since Compare matches the two pixel by pixel and
      // MeasureEdges indexes rows and columns of the expected picture.
      if (traced.grey.size() != truth.size()) {
        failures.Add(seq.name, "output of the wrong size");
        r.ok = false;
        break;
      }
      r.scores[m] = Compare(traced, truth);
      const Point p = InkCentroid(traced);
      r.centroids[m] = {p.x / kScale, p.y / kScale};
      if (seq.hasEdges) MeasureEdges(traced, box, r.edges[m]);
    }
  });
  failures.Report("motion");

  bool heldHeader = false;
  for (std::size_t s = 0; s < sequences.size(); ++s) {
    const Sequence& seq = sequences[s];
    if (seq.heldOut && !heldHeader) {
      std::printf("held out (faces, words and step never tuned on)\n");
      heldHeader = true;
    }
    // One bad frame drops the whole sequence, because jitter needs neighbouring frames. No target
    // is checked for it; the reason appears in the failure report.
    if (!std::all_of(results[s].begin(), results[s].end(),
                     [](const FrameResult& r) { return r.ok; })) {
      std::printf("%-20s left out: a run failed\n", seq.name.c_str());
      continue;
    }
    // Long names (the faces' words) stand on a line of their own.
    const bool ownLine = seq.name.size() > 20;
    if (ownLine) std::printf("%s\n", seq.name.c_str());
    // All three are summarised before the first row is printed, as the grey row needs the
    // baseline's MAE from f[2].
    Figures f[kTracings];
    for (int m = 0; m < kTracings; ++m) f[m] = Summarise(seq, results[s], m);
    for (int m = 0; m < kTracings; ++m) {
      char step[32] = "";
      if (m == 0) std::snprintf(step, sizeof step, "(%.2f, %.2f)", seq.step.x, seq.step.y);
      std::printf("%-20s %-13s %-4s %7.3f %8.4f %7.4f %7.4f",
                  m == 0 && !ownLine ? seq.name.c_str() : "", step, kTracingNames[m], f[m].mae,
                  f[m].centroidRms, f[m].centroidMax, f[m].jitter);
      if (seq.hasEdges)
        std::printf(" %7.4f %7.4f %7.4f", f[m].left, f[m].right, f[m].edges);
      else
        std::printf(" %7s %7s %7s", "-", "-", "-");
      // The targets belong to the grey row; the other rows are there for comparison. With a
      // baseline MAE of 2.0 the grey-aware one may be at most 1.6.
      if (m == 0) {
        const bool jitterOk = tally.Check(f[0].jitter <= seq.jitterTarget, seq.heldOut);
        std::printf("  jitter <= %.2f %s", seq.jitterTarget, PassText(jitterOk));
        if (seq.maeTarget)
          std::printf("; MAE <= 0.8 lvl %s",
                      PassText(tally.Check(f[0].mae <= 0.8 * f[2].mae, seq.heldOut)));
        else
          std::printf("; MAE g/lvl %.3f", f[0].mae / f[2].mae);
        if (seq.hasEdges)
          std::printf("; edges <= 0.02 %s", PassText(tally.Check(f[0].edges <= 0.02, seq.heldOut)));
      }
      std::printf("\n");
    }
    if (setup.perFrame) PrintFrames(seq, results[s]);
  }
  std::printf("motion: %d of %d targets missed; held out: %d of %d missed\n",
              tally.missed - before.missed, tally.targets - before.targets,
              tally.heldMissed - before.heldMissed, tally.heldTargets - before.heldTargets);
}

}  // namespace bench
