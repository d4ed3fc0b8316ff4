/*
 * Writes the outlines as an SVG document, one path element for each outer outline with its holes
 * as further subpaths. Points are rounded to integers first, and lines and curves are then written
 * as differences from the last rounded point, so that point must advance with every command drawn.
 * Each path is built whole in memory before it is written.
 */
#include "render/svg.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "file.h"

namespace {

// Coordinates are written in thousandths, so relative steps between rounded
// points add up exactly and the outlines close without drift.
constexpr double kUnits = 1000.0;

// Writes v thousandths as a decimal without trailing zeros: -1250 gives -1.25, 500 gives 0.5 and
// 2000 gives 2.
void AppendFixed(std::string& s, std::int64_t v) {
  if (v < 0) {
    s += '-';
    v = -v;
  }
  s += std::to_string(v / 1000);
  int frac = static_cast<int>(v % 1000);
  if (frac == 0) return;
  char digits[4] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                    static_cast<char>('0' + frac % 10), 0};
  // frac is not zero here, so trimming stops at a nonzero digit before n reaches 0.
  int n = 3;
  while (digits[n - 1] == '0') --n;
  s += '.';
  s.append(digits, static_cast<std::size_t>(n));
}

struct Fixed {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

class PathData {
 public:
  explicit PathData(double scale) : factor_(scale * kUnits) {}

  Fixed Quantise(const Point& p) const {
    return {std::llround(p.x * factor_), std::llround(p.y * factor_)};
  }

  // The segments form a ring, so the path starts at the last one's end. Further calls append
  // subpaths to the same text.
  void Outline(const Outline& outline) {
    const auto& segs = outline.segments;
    if (segs.empty()) return;
    Command('M');
    current_ = Quantise(segs.back().end);
    Pair(current_);
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const Segment& s = segs[i];
      if (s.kind == SegmentKind::Corner) {
        LineTo(Quantise(s.c2));
        if (i + 1 < segs.size()) LineTo(Quantise(s.end));  // the last leg is the close
      } else {
        // All three points are relative to the curve's start, so current_ moves only after the
        // last pair.
        Command('c');
        const Fixed a = Quantise(s.c1), b = Quantise(s.c2), e = Quantise(s.end);
        Pair({a.x - current_.x, a.y - current_.y});
        Pair({b.x - current_.x, b.y - current_.y});
        Pair({e.x - current_.x, e.y - current_.y});
        current_ = e;
      }
    }
    Command('z');
  }

  std::string& Text() { return d_; }

 private:
  void LineTo(const Fixed& p) {
    // Returning before Command matters: a letter must not be written without its numbers.
    if (p.x == current_.x && p.y == current_.y) return;
    Command('l');
    Pair({p.x - current_.x, p.y - current_.y});
    current_ = p;
  }

  // A repeated command letter is left out; numbers need a space only when
  // the next one does not begin with its minus sign.
  void Command(char c) {
    // needSpace_ stays set when the letter is left out, so the next number is still kept apart
    // from the last.
    if (c == last_ && c != 'M' && c != 'z') return;
    d_ += c;
    last_ = c;
    needSpace_ = false;
  }

  void Number(std::int64_t v) {
    // For example, 10 followed by -5 gives 0.01-0.005, while 10 followed by 5 gives 0.01 0.005.
    if (needSpace_ && v >= 0) d_ += ' ';
    AppendFixed(d_, v);
    needSpace_ = true;
  }

  void Pair(const Fixed& p) {
    Number(p.x);
    Number(p.y);
  }

  double factor_;
  std::string d_;
  Fixed current_;
  char last_ = 0;
  bool needSpace_ = false;
};

std::string Size(double v) {
  std::string s;
  AppendFixed(s, std::llround(v * kUnits));
  return s;
}

}  // namespace

void WriteSvg(const Tracing& tracing, double scale, std::FILE* out) {
  const std::string w = Size(tracing.width * scale), h = Size(tracing.height * scale);
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
      w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
  WriteBytes(out, head.data(), head.size());

  // Holes join the path of their nearest enclosing outer outline.
  const int n = static_cast<int>(tracing.outlines.size());
  std::vector<std::vector<int>> holes(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (tracing.outlines[i].sign > 0) continue;
    // Climbs past enclosing holes to an outer outline listed before this one; a hole that finds
    // none is not written.
    int p = tracing.outlines[i].parent;
    while (p >= 0 && p < i && tracing.outlines[p].sign < 0) p = tracing.outlines[p].parent;
    if (p >= 0 && p < i) holes[p].push_back(i);
  }
  for (int i = 0; i < n; ++i) {
    if (tracing.outlines[i].sign < 0) continue;
    PathData d(scale);
    d.Outline(tracing.outlines[i]);
    for (int hole : holes[i]) d.Outline(tracing.outlines[hole]);
    std::string& text = d.Text();
    if (text.empty()) continue;
    text.insert(0, "<path fill=\"#000000\" fill-rule=\"nonzero\" d=\"");
    text += "\"/>\n";
    WriteBytes(out, text.data(), text.size());
  }
  WriteBytes(out, "</svg>\n", 7);
}
