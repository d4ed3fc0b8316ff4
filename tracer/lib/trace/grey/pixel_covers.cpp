#include "trace/grey/pixel_covers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geom/clip.h"

namespace {

// A corner moves by this much at most: further, the wedge is no longer the
// corner's to answer for. Chosen on the fidelity bench; no figures
// recorded.
constexpr double kMostCornerPull = 0.75;
// A curve's arms scale by at most this either way: the pixel its middle
// crosses says how far it bulges, but only so far as the line tangent there
// stands for the curve in that pixel. Chosen on the fidelity bench: with
// the bulges so held (k = 4, grey over level-set, lab figures) glyphs
// 16/24/40 px/em went from 0.958/0.700/0.463 to 0.937/0.671/0.443, discs
// from 0.392 to 0.346, rings from 0.328 to 0.295, stars from 0.664 to 0.640.
constexpr double kMostBulgeScale = 0.25;
// Corners with a joint nearer than this are the ends of cut strokes.
// Chosen by hand; no record of the cases.
constexpr double kShortestCornerArm = 0.75;
// A corner lies within a pixel of its lattice vertex, so its pixel is
// beside one of the steps this near. Chosen by hand; no record of the
// cases.
constexpr int kCornerPixelSteps = 4;
// Halvings of a corner's pull: ten place corners alike on the fidelity
// bench, against the twelve first used.
constexpr int kBisections = 10;
// The lattice's corner pixel may hold this much less of the corner than the
// sharp corner's wedge before the corner is pulled in for it: what the
// lines' fit may miss by. Chosen on the fidelity and motion benches; no
// figures recorded.
constexpr double kCornerPixelTolerance = 0.08;

// Where a line of unit normal (nx, ny) leaves `cover` of a pixel on the
// side it faces: its distance from the pixel's centre along the normal.
// Across the pixel, that distance is the sum of two even spreads, of widths
// |nx| and |ny|; the part beyond it falls quadratically at either end and
// evenly between.
double OffsetLeaving(double cover, double nx, double ny) {
  const double a = std::max(std::fabs(nx), std::fabs(ny)),
               b = std::min(std::fabs(nx), std::fabs(ny));
  const double below = 1 - cover;  // the share nearer than the line
  const double bend = b > 0 ? b / (2 * a) : 0;
  if (below < bend) return -0.5 * (a + b) + std::sqrt(2 * a * b * below);
  if (below > 1 - bend) return 0.5 * (a + b) - std::sqrt(2 * a * b * cover);
  return a * below - 0.5 * a;
}

// The ink the greys give pixel (x, y), read from the steps within
// kCornerPixelSteps of point `at` and the turns between them; negative when
// none has it beside it or the greys say nothing there.
float CoverNear(const StepPoints& steps, int n, const LatticePoint* p, int at, int x, int y) {
  for (int d = -kCornerPixelSteps; d <= kCornerPixelSteps; ++d) {
    const int k = WrapStep(at + d, n);
    const StepPixels s = PixelsOfStep(p, n, k);
    if (s.x == x && s.y == y) return steps.inkCover[k];
    if (s.x + s.nx == x && s.y + s.ny == y) return steps.paperCover[k];
    int tx = 0, ty = 0;
    if (steps.turnCover[k] >= 0 && TurnPixel(p, n, k, tx, ty) && tx == x && ty == y)
      return steps.turnCover[k];
  }
  return -1;
}

// The pixel inside the corner at the lattice point `at` other than (x, y),
// wedged half or more by the sharp corner from -> v -> to, whose greys are
// known: (lx, ly), and the room its cover leaves the wedge, with
// kCornerPixelTolerance. The corner the lines meet at often lies in the
// pixel beyond it, and a rounded corner shows only in this one. `room`
// stays as it was where there is none.
void LatticeCornerPixel(const StepPoints& steps, int n, const LatticePoint* p, int at, Point from,
                        Point v, Point to, double side, int x, int y, int& lx, int& ly,
                        double& room) {
  const LatticePoint q = p[at];
  double most = 0.5;
  for (int dy = -1; dy <= 0; ++dy)
    for (int dx = -1; dx <= 0; ++dx) {
      const int px = q.x + dx, py = q.y + dy;
      if (px == x && py == y) continue;
      // The wedge is convex: one that misses the pixel's centre holds half
      // of it at most.
      const Point centre{px + 0.5, py + 0.5};
      if (side * Cross(v - from, centre - from) <= 0 || side * Cross(to - v, centre - v) <= 0)
        continue;
      const double wedge = WedgeIn(px, py, from, v, to, side);
      if (wedge <= most) continue;
      const float cover = CoverNear(steps, n, p, at, px, py);
      if (cover < 0) continue;
      most = wedge, lx = px, ly = py;
      room = (side > 0 ? cover : 1 - cover) + kCornerPixelTolerance;
    }
}

}  // namespace

void FitBulgesToCovers(const StepPoints& steps, int n, const LatticePoint* p,
                       const std::vector<std::int32_t>& vertices,
                       const std::vector<std::int32_t>& origins, std::vector<Segment>& segments) {
  const int m = static_cast<int>(segments.size());
  if (m < 3 || static_cast<int>(origins.size()) != m) return;
  for (int t = 0; t < m; ++t) {
    Segment& s = segments[t];
    if (s.kind != SegmentKind::Bezier) continue;
    const Point a = segments[(t + m - 1) % m].end, e = s.end;
    // Scaling both arms by l moves the curve's middle by (l - 1) bulge;
    // the tangent there hardly turns.
    const Point bulge = 0.375 * ((s.c1 - a) + (s.c2 - e));
    const Point middle = 0.5 * (a + e) + bulge, tangent = (e + s.c2) - (s.c1 + a);
    const int x = static_cast<int>(std::floor(middle.x)),
              y = static_cast<int>(std::floor(middle.y));
    const float cover = CoverNear(steps, n, p, vertices[origins[t]], x, y);
    if (cover < 0) continue;
    // The ink lies to the right of the tangent: where the line through the
    // middle leaves the cover there, as far along the normal as l moves it.
    const double length = std::sqrt(Dot(tangent, tangent));
    if (!(length > 0)) continue;
    const Point normal{-tangent.y / length, tangent.x / length};
    const double moves = Dot(normal, bulge);
    if (std::fabs(moves) < 1e-9) continue;
    const Point centre{x + 0.5, y + 0.5};
    const double wanted = OffsetLeaving(cover, normal.x, normal.y);
    const double l = std::clamp(1 + (wanted - Dot(normal, middle - centre)) / moves,
                                1 - kMostBulgeScale, 1 + kMostBulgeScale);
    s.c1 = a + l * (s.c1 - a);
    s.c2 = e + l * (s.c2 - e);
  }
}

void PullCornersToCovers(const StepPoints& steps, int n, const LatticePoint* p,
                         const std::vector<std::int32_t>& vertices,
                         const std::vector<std::int32_t>& origins, std::vector<Segment>& segments) {
  const int m = static_cast<int>(segments.size());
  if (m < 3 || static_cast<int>(origins.size()) != m) return;
  for (int t = 0; t < m; ++t) {
    Segment& s = segments[t];
    if (s.kind != SegmentKind::Corner) continue;
    const Point from = segments[(t + m - 1) % m].end, v = s.c2, to = s.end;
    const double arm = kShortestCornerArm * kShortestCornerArm;
    if (Dot(from - v, from - v) < arm || Dot(to - v, to - v) < arm) continue;
    const int x = static_cast<int>(std::floor(v.x)), y = static_cast<int>(std::floor(v.y));
    const float cover = CoverNear(steps, n, p, vertices[origins[t]], x, y);
    if (cover < 0) continue;
    const double turn = Cross(v - from, to - v);
    if (turn == 0) continue;
    const double side = turn > 0 ? 1 : -1;
    const double room = turn > 0 ? cover : 1 - cover;
    int lx = 0, ly = 0;
    double latticeRoom = -1;
    LatticeCornerPixel(steps, n, p, vertices[origins[t]], from, v, to, side, x, y, lx, ly,
                       latticeRoom);
    auto over = [&](Point at) {
      return WedgeIn(x, y, from, at, to, side) > room ||
             (latticeRoom >= 0 && WedgeIn(lx, ly, from, at, to, side) > latticeRoom);
    };
    if (!over(v)) continue;
    Point pull = 0.5 * (from + to) - v;
    const double length = std::sqrt(Dot(pull, pull));
    if (length > kMostCornerPull) pull = (kMostCornerPull / length) * pull;
    // The wedge shrinks as the corner moves in: the least pull that fits.
    double lo = 0, hi = 1;
    for (int i = 0; i < kBisections; ++i) {
      const double mid = 0.5 * (lo + hi);
      (over(v + mid * pull) ? lo : hi) = mid;
    }
    s.c1 = s.c2 = v + hi * pull;
  }
}
