#include "trace/grey/step_fit.h"

#include <algorithm>
#include <cmath>

#include "geom/cubic.h"
#include "trace/lattice/smooth.h"

namespace {

// Steps either side of an edge's middle that place its joint. Chosen by
// hand; no record of the cases.
constexpr int kJointWindow = 6;
// A joint on an edge this many steps long or shorter takes its first
// tangent from its neighbouring joints: the one step a staircase leaves on
// a curve, which ran across it, and the curves kinked there. With it the
// grey bench's discs went from 0.313 to 0.283, its rings from 0.291 to
// 0.263, and the moving disc's jitter from 0.0082 to 0.0032 px.
constexpr int kLongestStairEdge = 1;
// How far a joint may move, and its tangent turn (as a slope), before the
// fit is taken for noise rather than shape. Chosen by hand; no record of
// the cases.
constexpr double kMostJointMove = 0.5;
constexpr double kMostJointTurn = 0.5;
// Points further across a joint's tangent than this are no part of its
// edge. Chosen by hand; no record of the cases.
constexpr double kJointBand = 1.0;
// A fitted curve may stray this far from the polyline of its points and
// joints; further, the fit is taken for a fault and the curve keeps its
// smoothed controls. Chosen by hand; no record of the cases.
constexpr double kMostStray = 0.3;

// Edge t of the polygon runs over the steps [first, first + length).
struct EdgeSteps {
  int first = 0;
  int length = 0;
  int Middle() const { return first + length / 2; }
};

EdgeSteps Edge(const std::vector<std::int32_t>& vertices, int n, int t) {
  const int m = static_cast<int>(vertices.size());
  const int from = vertices[t], to = t + 1 < m ? vertices[t + 1] : vertices[0] + n;
  return {from, to - from};
}

// Least squares of y = a + b x + c x^2 (c left 0 with too few points).
struct Parabola {
  double a = 0, b = 0, c = 0;
  bool ok = false;
};

Parabola FitParabola(const std::vector<Point>& xy) {
  double s[5] = {}, t[3] = {};
  for (const Point& q : xy) {
    double power = 1;
    for (int i = 0; i < 5; ++i) {
      s[i] += power;
      if (i < 3) t[i] += power * q.y;
      power *= q.x;
    }
  }
  Parabola p;
  if (xy.size() >= 4) {
    // Cramer's rule on the 3 x 3 normal equations.
    const double m[3][3] = {{s[0], s[1], s[2]}, {s[1], s[2], s[3]}, {s[2], s[3], s[4]}};
    auto det3 = [](const double a[3][3]) {
      return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
             a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
             a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    if (std::fabs(d) > 1e-9 * std::max(1.0, s[4] * s[0] * s[2])) {
      double r[3];
      for (int col = 0; col < 3; ++col) {
        double k[3][3];
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) k[i][j] = j == col ? t[i] : m[i][j];
        r[col] = det3(k) / d;
      }
      p = {r[0], r[1], r[2], true};
      return p;
    }
  }
  if (xy.size() >= 2) {
    const double d = s[0] * s[2] - s[1] * s[1];
    if (std::fabs(d) > 1e-9)
      p = {(t[0] * s[2] - t[1] * s[1]) / d, (s[0] * t[1] - s[1] * t[0]) / d, 0, true};
  }
  return p;
}

// The trusted step points of [from, to), in order.
void TrustedPoints(const StepPoints& steps, int n, int from, int to, std::vector<Point>& out) {
  out.clear();
  if (to <= from) return;
  for (int k = from, at = ((from % n) + n) % n; k < to; ++k) {
    if (steps.weight[at] > 0) out.push_back(steps.at[at]);
    if (++at == n) at = 0;
  }
}

// Keeps, of points in path order in the joint's frame (x along its
// tangent, y across), the run through the one nearest x = 0 that moves on
// along x, near the tangent: round the end of a thin stroke the path comes
// back the other way, and those points are another edge's.
void KeepMonotoneRun(std::vector<Point>& xy) {
  if (xy.empty()) return;
  std::size_t middle = 0;
  for (std::size_t i = 1; i < xy.size(); ++i)
    if (std::fabs(xy[i].x) < std::fabs(xy[middle].x)) middle = i;
  std::size_t first = middle, last = middle;
  while (first > 0 && xy[first - 1].x < xy[first].x && std::fabs(xy[first - 1].y) <= kJointBand)
    --first;
  while (last + 1 < xy.size() && xy[last + 1].x > xy[last].x &&
         std::fabs(xy[last + 1].y) <= kJointBand)
    ++last;
  xy.erase(xy.begin() + static_cast<std::ptrdiff_t>(last) + 1, xy.end());
  xy.erase(xy.begin(), xy.begin() + static_cast<std::ptrdiff_t>(first));
}

struct Joint {
  Point at;
  Point tangent;  // unit, along the outline's course
};

// The joint at the end of segment t, placed on the step points round the
// middle of edge t, or left where it is when they say nothing firm.
Joint PlaceJoint(const StepPoints& steps, int n, const std::vector<std::int32_t>& vertices,
                 const std::vector<Segment>& segments, int t, std::vector<Point>& scratch) {
  const int m = static_cast<int>(vertices.size());
  const Segment& in = segments[t];
  const Segment& out = segments[(t + 1) % m];
  Joint joint{in.end, Unit(out.c1 - in.c2)};
  const EdgeSteps before = Edge(vertices, n, (t + m - 1) % m), here = Edge(vertices, n, t),
                  after = Edge(vertices, n, (t + 1) % m);
  // An edge of one step, which a staircase can leave on a curve, may run
  // across it: the chord between the neighbouring joints is the better
  // first guess.
  if (here.length <= kLongestStairEdge) {
    const Point chord = out.end - segments[(t + m - 1) % m].end;
    if (Dot(chord, chord) > 0) joint.tangent = Unit(chord);
  }
  const int middle = here.Middle();
  // Unwrapped, the neighbouring edges' middles lie either side of this one.
  const int low = std::max(middle - kJointWindow,
                           here.first - (before.length - before.Middle() + before.first));
  const int high =
      std::min(middle + kJointWindow, here.first + here.length + (after.Middle() - after.first));
  TrustedPoints(steps, n, low, high, scratch);
  const Point normal{-joint.tangent.y, joint.tangent.x};
  for (Point& q : scratch) q = Point{Dot(q - joint.at, joint.tangent), Dot(q - joint.at, normal)};
  KeepMonotoneRun(scratch);
  const Parabola fit = FitParabola(scratch);
  if (!fit.ok || std::fabs(fit.a) > kMostJointMove || std::fabs(fit.b) > kMostJointTurn)
    return joint;
  joint.at = joint.at + fit.a * normal;
  joint.tangent = Unit(joint.tangent + fit.b * normal);
  return joint;
}

}  // namespace

namespace {

// Whether the cubic keeps within kMostStray of the polyline from its start
// through `points` to its end. Each sample is near some piece, and the
// samples move on along the polyline: the search starts at the piece the
// last one was near, and stops at the first near enough.
bool StaysNear(const Cubic& c, const std::vector<Point>& points, std::vector<Point>& polyline) {
  const double most = kMostStray * kMostStray;
  const int pieces = static_cast<int>(points.size()) + 1;
  polyline.resize(points.size() + 2);
  polyline.front() = c.p0;
  std::copy(points.begin(), points.end(), polyline.begin() + 1);
  polyline.back() = c.p3;
  const Point* corner = polyline.data();
  const CubicChords samples = ChordsOf(c);
  int found = 0;
  for (int i = 1; i < CubicChords::kCount; ++i) {
    const Point q = samples.at[i];
    // Mostly the sample is near the piece the last one was.
    if (SquaredDistanceToSegment(corner[found], corner[found + 1], q) <= most) continue;
    bool near = false;
    for (int k = 1, j = found + 1; k < pieces; ++k, ++j) {
      if (j == pieces) j = 0;
      if (SquaredDistanceToSegment(corner[j], corner[j + 1], q) <= most) {
        near = true, found = j;
        break;
      }
    }
    if (!near) return false;
  }
  return true;
}

}  // namespace

void FitCurvesToSteps(const StepPoints& steps, int n, const std::vector<std::int32_t>& vertices,
                      std::vector<Segment>& segments, StepFitScratch& buffers) {
  const int m = static_cast<int>(segments.size());
  if (m < 3 || static_cast<int>(vertices.size()) != m) return;
  std::vector<Point>& scratch = buffers.points;
  std::vector<Point>& at = buffers.jointAt;
  std::vector<Point>& tangent = buffers.jointTangent;
  at.resize(static_cast<std::size_t>(m));
  tangent.resize(static_cast<std::size_t>(m));
  for (int t = 0; t < m; ++t) {
    const Segment& in = segments[t];
    const Segment& out = segments[(t + 1) % m];
    const bool free = in.kind == SegmentKind::Bezier && out.kind == SegmentKind::Bezier;
    const Joint j =
        free ? PlaceJoint(steps, n, vertices, segments, t, scratch) : Joint{in.end, Point{}};
    at[t] = j.at;
    tangent[t] = j.tangent;
  }
  for (int t = 0; t < m; ++t) {
    Segment& s = segments[t];
    if (s.kind != SegmentKind::Bezier) continue;
    const Joint start{at[(t + m - 1) % m], tangent[(t + m - 1) % m]};
    const Joint end{at[t], tangent[t]};
    const Point oldStart = segments[(t + m - 1) % m].end;
    const Point t0 =
        start.tangent.x != 0 || start.tangent.y != 0 ? start.tangent : Unit(s.c1 - oldStart);
    const Point t3 = end.tangent.x != 0 || end.tangent.y != 0 ? end.tangent : Unit(s.end - s.c2);
    const EdgeSteps before = Edge(vertices, n, (t + m - 1) % m), here = Edge(vertices, n, t);
    TrustedPoints(steps, n, before.Middle(),
                  here.first + here.length / 2 + (here.first < before.first ? n : 0), scratch);
    double a = std::sqrt(Dot(s.c1 - oldStart, s.c1 - oldStart));
    double b = std::sqrt(Dot(s.end - s.c2, s.end - s.c2));
    const double oldA = a, oldB = b;
    if (FitCubicControls(start.at, t0, end.at, t3, scratch, buffers.tau, a, b) &&
        !StaysNear(Cubic{start.at, start.at + a * t0, end.at - b * t3, end.at}, scratch,
                   buffers.polyline))
      a = oldA, b = oldB;
    s.c1 = start.at + a * t0;
    s.c2 = end.at - b * t3;
    s.end = end.at;
  }
}
