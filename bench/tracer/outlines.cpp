/*
 * Turns SVG path data and in-memory tracings into closed polylines and measures them by length and
 * by distance. ParseSvgOutlines and Flatten both cut their cubics with AppendCubic, so that a
 * traced outline and the exact one are approximated alike before they are compared. Neither keeps
 * a closing point equal to the first; TotalLength and SegmentIndex add the closing edge themselves
 * by wrapping the index. A SegmentIndex is built once from the exact outlines, after which
 * Farthest queries it for each traced point.
 */
#include "outlines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace bench {

namespace {

// The control polygon is at least as long as the curve, so dividing its length by `step` gives
// enough pieces for their mean length to stay within `step`: a hull of 1 with a step of 0.3 gives
// ceil(3.33) = 4. `p0` is not added, so the caller must already have it in `line`.
void AppendCubic(Polyline& line, Point p0, Point p1, Point p2, Point p3, double step) {
  const double hull = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                      std::hypot(p3.x - p2.x, p3.y - p2.y);
  const int n = std::max(1, static_cast<int>(std::ceil(hull / step)));
  const ::Cubic c{p0, p1, p2, p3};
  for (int i = 1; i < n; ++i) line.push_back(CubicAt(c, static_cast<double>(i) / n));
  // The end goes in as given rather than evaluated, because Finish compares the closing point with
  // the first exactly.
  line.push_back(p3);
}

// Reads path data a token at a time.
class PathReader {
 public:
  explicit PathReader(const std::string& d) : d_(d) {}
  void SkipSeparators() {
    while (at_ < d_.size() && (std::isspace(static_cast<unsigned char>(d_[at_])) || d_[at_] == ','))
      ++at_;
  }
  bool AtEnd() {
    SkipSeparators();
    return at_ >= d_.size();
  }
  bool AtCommand() {
    SkipSeparators();
    return at_ < d_.size() && std::isalpha(static_cast<unsigned char>(d_[at_])) && d_[at_] != 'e' &&
           d_[at_] != 'E';
  }
  char Command() { return d_[at_++]; }
  // strtod stops at the first character that cannot continue the number, so "10-5" reads as 10 and
  // then -5 with no separator between them.
  bool Number(double& v) {
    SkipSeparators();
    if (at_ >= d_.size()) return false;
    const char* start = d_.c_str() + at_;
    char* end = nullptr;
    v = std::strtod(start, &end);
    if (end == start) return false;
    at_ += static_cast<std::size_t>(end - start);
    return true;
  }
  bool Pair(Point& p) { return Number(p.x) && Number(p.y); }

 private:
  const std::string& d_;
  std::size_t at_ = 0;
};

// Ends the polyline under way; a closing point equal to its first is dropped.
void Finish(Polyline& line, std::vector<Polyline>& outlines) {
  if (line.size() > 1 && line.back().x == line.front().x && line.back().y == line.front().y)
    line.pop_back();
  // A lone point, as a move without drawing leaves, encloses nothing and is dropped. The clear
  // makes the moved-from line ready for the next subpath.
  if (line.size() > 1) outlines.push_back(std::move(line));
  line.clear();
}

// Each turn of the loop reads one command's worth of numbers. Inside the switch, `continue` means
// the command was read in full, while `break` leads to the error about missing numbers. On
// failure, outlines finished earlier stay in `outlines`.
bool ParsePath(const std::string& d, double step, std::vector<Polyline>& outlines,
               std::string& error) {
  PathReader reader(d);
  Polyline line;
  Point current, start;
  char command = 0;
  while (!reader.AtEnd()) {
    // Without a new letter the last command repeats. That is refused after z, which takes no
    // numbers: repeating it would leave the reader in place and loop forever.
    if (reader.AtCommand()) {
      command = reader.Command();
    } else if (command == 0 || command == 'z' || command == 'Z') {
      error = "path data: a number where a command belongs";
      return false;
    }
    const bool relative = std::islower(static_cast<unsigned char>(command));
    const Point base = relative ? current : Point{};
    Point p, c1, c2;
    switch (std::tolower(static_cast<unsigned char>(command))) {
      case 'm':
        if (!reader.Pair(p)) break;
        Finish(line, outlines);
        current = start = base + p;
        line.push_back(current);
        command = relative ? 'l' : 'L';  // further pairs are lines
        continue;
      case 'l':
        if (!reader.Pair(p)) break;
        current = base + p;
        line.push_back(current);
        continue;
      case 'h':
        if (!reader.Number(p.x)) break;
        current.x = relative ? current.x + p.x : p.x;
        line.push_back(current);
        continue;
      case 'v':
        if (!reader.Number(p.y)) break;
        current.y = relative ? current.y + p.y : p.y;
        line.push_back(current);
        continue;
      case 'c':
        if (!reader.Pair(c1) || !reader.Pair(c2) || !reader.Pair(p)) break;
        // After z the polyline is empty, and AppendCubic leaves out the point it starts from.
        if (line.empty()) line.push_back(current);
        AppendCubic(line, current, base + c1, base + c2, base + p, step);
        current = base + p;
        continue;
      case 'z':
        Finish(line, outlines);
        current = start;
        continue;
      default:
        error = std::string("path data: command ") + command + " not read";
        return false;
    }
    error = std::string("path data: numbers missing after ") + command;
    return false;
  }
  Finish(line, outlines);
  return true;
}

}  // namespace

bool ParseSvgOutlines(const std::string& svg, double step, std::vector<Polyline>& outlines,
                      std::string& error) {
  outlines.clear();
  for (std::size_t at = 0; (at = svg.find(" d=\"", at)) != std::string::npos;) {
    at += 4;
    const std::size_t end = svg.find('"', at);
    if (end == std::string::npos) {
      error = "unterminated path data";
      return false;
    }
    if (!ParsePath(svg.substr(at, end - at), step, outlines, error)) return false;
    at = end;
  }
  return true;
}

std::vector<Polyline> Flatten(const Tracing& tracing, double step) {
  std::vector<Polyline> outlines;
  for (const Outline& o : tracing.outlines) {
    if (o.segments.empty()) continue;
    Polyline line;
    Point current = o.segments.back().end;
    line.push_back(current);
    for (const Segment& s : o.segments) {
      if (s.kind == SegmentKind::Corner) {
        line.push_back(s.c2);
        line.push_back(s.end);
      } else {
        AppendCubic(line, current, s.c1, s.c2, s.end, step);
      }
      current = s.end;
    }
    line.pop_back();  // the start again
    outlines.push_back(std::move(line));
  }
  return outlines;
}

double TotalLength(const std::vector<Polyline>& outlines) {
  double length = 0;
  for (const Polyline& line : outlines)
    for (std::size_t i = 0; i < line.size(); ++i) {
      const Point a = line[i], b = line[(i + 1) % line.size()];
      length += std::hypot(b.x - a.x, b.y - a.y);
    }
  return length;
}

SegmentIndex::SegmentIndex(const std::vector<Polyline>& outlines) {
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const Polyline& line : outlines)
    for (std::size_t i = 0; i < line.size(); ++i) {
      const Point a = line[i], b = line[(i + 1) % line.size()];
      pieces_.push_back({a, b});
      // Taking `a` alone is enough, since each `b` is the `a` of another piece.
      left = std::min(left, a.x);
      top = std::min(top, a.y);
      right = std::max(right, a.x);
      bottom = std::max(bottom, a.y);
    }
  if (pieces_.empty()) return;
  // Both ends are floored to whole cells: x from 2.3 to 5.7 gives left_ = 2 and 5 - 2 + 1 = 4
  // columns.
  left_ = static_cast<int>(std::floor(left));
  top_ = static_cast<int>(std::floor(top));
  columns_ = static_cast<int>(std::floor(right)) - left_ + 1;
  rows_ = static_cast<int>(std::floor(bottom)) - top_ + 1;
  cells_.resize(static_cast<std::size_t>(columns_) * rows_);
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& p = pieces_[i];
    // The piece is listed in each cell its bounding box touches, which includes all those it
    // crosses. Distance may thus measure it more than once, which cannot change a minimum.
    const int x0 = static_cast<int>(std::floor(std::min(p.a.x, p.b.x))) - left_;
    const int x1 = static_cast<int>(std::floor(std::max(p.a.x, p.b.x))) - left_;
    const int y0 = static_cast<int>(std::floor(std::min(p.a.y, p.b.y))) - top_;
    const int y1 = static_cast<int>(std::floor(std::max(p.a.y, p.b.y))) - top_;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        cells_[static_cast<std::size_t>(y) * columns_ + x].push_back(static_cast<int>(i));
  }
}

double SegmentIndex::Distance(Point p, double cap) const {
  double best = cap;
  if (pieces_.empty()) return best;
  const int cx = static_cast<int>(std::floor(p.x)) - left_;
  const int cy = static_cast<int>(std::floor(p.y)) - top_;
  auto visit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return;
    for (int i : cells_[static_cast<std::size_t>(y) * columns_ + x]) {
      const Piece& s = pieces_[static_cast<std::size_t>(i)];
      const Point d = s.b - s.a, v = p - s.a;
      const double len2 = Dot(d, d);
      // Clamping keeps the nearest point on the piece; a piece of no length, as a corner with c2
      // equal to its end leaves, counts as a point.
      const double t = len2 > 0 ? std::clamp(Dot(v, d) / len2, 0.0, 1.0) : 0.0;
      const Point q = s.a + t * d;
      best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
    }
  };
  // A piece in ring r + 1 of cells around p's lies at least r away.
  const int rings = static_cast<int>(std::ceil(cap)) + 1;
  // With a best of 1.4 after ring 1, ring 2 is still searched (1.4 > 1) but ring 3 is not (1.4 <=
  // 2).
  for (int r = 0; r <= rings && best > r - 1; ++r) {
    if (r == 0) {
      visit(cx, cy);
      continue;
    }
    for (int i = -r; i <= r; ++i) {
      visit(cx + i, cy - r);
      visit(cx + i, cy + r);
    }
    for (int i = -r + 1; i <= r - 1; ++i) {
      visit(cx - r, cy + i);
      visit(cx + r, cy + i);
    }
  }
  return best;
}

double Farthest(const std::vector<Polyline>& traced, const SegmentIndex& truth, double cap) {
  double far = 0;
  for (const Polyline& line : traced)
    for (const Point& p : line) far = std::max(far, truth.Distance(p, cap));
  return far;
}

}  // namespace bench
