#include "trace/corner_covers.h"

#include <cmath>
#include <cstdint>

namespace {

// A corner moves by this much at most: further, the wedge is no longer the
// corner's to answer for. Chosen on the fidelity bench.
constexpr double kMostCornerPull = 0.75;
// Corners with a joint nearer than this are the ends of cut strokes.
constexpr double kShortestCornerArm = 0.75;
// A corner lies within a pixel of its lattice vertex, so its pixel is
// beside one of the steps this near.
constexpr int kCornerPixelSteps = 4;
constexpr int kBisections = 10;

// A pixel clipped by at most two lines keeps at most six corners.
struct PixelPiece {
  Point at[6];
  int count = 0;
};

// Keeps the part where side * Cross(dir, q - a) >= 0. Each corner's side
// is taken once and handed on to the edge that starts there.
void Clip(PixelPiece& piece, Point a, Point dir, double side) {
  const int count = piece.count;
  if (count == 0) return;
  PixelPiece out;
  const double first = side * Cross(dir, piece.at[0] - a);
  Point q = piece.at[0];
  double sq = first;
  for (int i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    const Point r = last ? piece.at[0] : piece.at[i + 1];
    const double sr = last ? first : side * Cross(dir, r - a);
    if (sq >= 0 && out.count < 6) out.at[out.count++] = q;
    if ((sq >= 0) != (sr >= 0) && out.count < 6)
      out.at[out.count++] = q + (sq / (sq - sr)) * (r - q);
    q = r;
    sq = sr;
  }
  piece = out;
}

// The area of pixel (x, y) on the inner side of both edges of the corner
// from -> v -> to: ink for a convex corner (side 1), paper for a concave
// one (side -1). The foreground lies to the right of the path.
double WedgeIn(int x, int y, Point from, Point v, Point to, double side) {
  PixelPiece piece;
  const double x0 = x, y0 = y;
  piece.at[0] = {x0, y0};
  piece.at[1] = {x0 + 1, y0};
  piece.at[2] = {x0 + 1, y0 + 1};
  piece.at[3] = {x0, y0 + 1};
  piece.count = 4;
  Clip(piece, from, v - from, side);
  Clip(piece, v, to - v, side);
  double twice = 0;
  for (int i = 0; i + 1 < piece.count; ++i) twice += Cross(piece.at[i], piece.at[i + 1]);
  if (piece.count > 0) twice += Cross(piece.at[piece.count - 1], piece.at[0]);
  return 0.5 * std::fabs(twice);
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

}  // namespace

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
    if (WedgeIn(x, y, from, v, to, side) <= room) continue;
    Point pull = 0.5 * (from + to) - v;
    const double length = std::sqrt(Dot(pull, pull));
    if (length > kMostCornerPull) pull = (kMostCornerPull / length) * pull;
    // The wedge shrinks as the corner moves in: the least pull that fits.
    double lo = 0, hi = 1;
    for (int i = 0; i < kBisections; ++i) {
      const double mid = 0.5 * (lo + hi);
      (WedgeIn(x, y, from, v + mid * pull, to, side) > room ? lo : hi) = mid;
    }
    s.c1 = s.c2 = v + hi * pull;
  }
}
