/*
 * Checks the SVG writer in two ways: against exact path text for a hand-made tracing, and by a
 * round trip. In the round trip a bitmap is traced and written as SVG, the path data is parsed
 * back into outlines, and both tracings are rendered as greymaps that must agree almost byte for
 * byte. The small text helpers understand just the subset of XML and path syntax these tests
 * expect, so a new path command in the writer needs a matching branch in ParsePath.
 */
#include "render/svg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bitmap.h"
#include "failure.h"
#include "render/greymap.h"
#include "trace/trace.h"

namespace {

// Written to a file named after the test: ctest runs tests side by side.
std::string Capture(const char* suffix, const std::function<void(std::FILE*)>& write) {
  // The suffix keeps the SVG and the greymap of one test apart. Repeated calls in a loop reuse the
  // name, which works because the file is removed before returning.
  const std::string file =
      std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
  const char* name = file.c_str();
  std::FILE* f = std::fopen(name, "wb");
  EXPECT_NE(f, nullptr);
  EXPECT_NO_THROW(write(f));
  std::fclose(f);
  f = std::fopen(name, "rb");
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  std::remove(name);
  return text;
}

std::string Svg(const Tracing& t, double scale) {
  return Capture(".svg", [&](std::FILE* f) { WriteSvg(t, scale, f); });
}

// A minimal XML check: declaration, balanced tags, quoted attributes.
bool WellFormed(const std::string& s, std::string* why) {
  // Names of the elements still open, innermost last; a closing tag must match the last one, and
  // the stack must be empty at the end.
  std::vector<std::string> open;
  std::size_t i = 0;
  while ((i = s.find('<', i)) != std::string::npos) {
    const std::size_t end = s.find('>', i);
    // The comma operator stores the reason and then returns false.
    if (end == std::string::npos) return *why = "unclosed tag", false;
    std::string tag = s.substr(i + 1, end - i - 1);
    i = end + 1;
    if (tag.front() == '?') continue;
    if (tag.front() == '/') {
      if (open.empty() || open.back() != tag.substr(1)) return *why = "mismatched " + tag, false;
      open.pop_back();
      continue;
    }
    const bool selfClosing = tag.back() == '/';
    const std::string name = tag.substr(0, tag.find_first_of(" /"));
    if (std::count(tag.begin(), tag.end(), '"') % 2) return *why = "odd quotes in " + name, false;
    if (!selfClosing) open.push_back(name);
  }
  if (!open.empty()) return *why = "unclosed " + open.back(), false;
  return true;
}

std::string Attribute(const std::string& tag, const std::string& name) {
  // The leading space keeps a short name such as "d" from matching the tail of a longer one such
  // as "id". That space, the equals sign and the opening quote are the 3 added below.
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 3;
  return tag.substr(from, tag.find('"', from) - from);
}

std::vector<std::string> Elements(const std::string& s, const std::string& name) {
  std::vector<std::string> out;
  for (std::size_t i = 0; (i = s.find("<" + name + " ", i)) != std::string::npos; ++i)
    out.push_back(s.substr(i, s.find('>', i) - i + 1));
  return out;
}

// Path data back to absolute outlines, divided by `scale` into input pixels.
std::vector<Outline> ParsePath(const std::string& d, double scale) {
  std::vector<Outline> outlines;
  std::size_t i = 0;
  char command = 0;
  Point current, start;
  // Reads one number at i and moves i past it. Separators may be missing: in "0-8" stod stops at
  // the minus, giving 0 and then -8. Each call has this side effect, so x must be read before y.
  auto number = [&] {
    std::size_t used = 0;
    const double v = std::stod(d.substr(i), &used);
    i += used;
    return v;
  };
  while (i < d.size()) {
    if (d[i] == ' ') {
      ++i;
      continue;
    }
    // A letter replaces the command; without one the previous command stays in force, so a single
    // "l" can be followed by many coordinate pairs.
    if (std::isalpha(static_cast<unsigned char>(d[i]))) command = d[i++];
    if (command == 'z') {
      Outline& o = outlines.back();
      // The closing line is implied by "z", so it is added as a segment unless the path already
      // ended exactly on its start.
      if (current.x != start.x || current.y != start.y)
        o.segments.push_back({SegmentKind::Corner, {}, start, start});
      current = start;
      continue;
    }
    if (command == 'M') {
      start.x = number() / scale;
      start.y = number() / scale;
      current = start;
      outlines.emplace_back();
    } else if (command == 'l') {
      Point p{current.x + number() / scale, 0};
      p.y = current.y + number() / scale;
      // With the control point equal to the end, the corner is just a straight line to p.
      outlines.back().segments.push_back({SegmentKind::Corner, {}, p, p});
      current = p;
    } else if (command == 'c') {
      Point q[3];
      // All three points are relative to where the curve starts, so current may move only after
      // the loop.
      for (Point& p : q) {
        p.x = current.x + number() / scale;
        p.y = current.y + number() / scale;
      }
      outlines.back().segments.push_back({SegmentKind::Bezier, q[0], q[1], q[2]});
      current = q[2];
    } else {
      ADD_FAILURE() << "unexpected command " << command;
      break;
    }
  }
  return outlines;
}

double SignedArea(const Outline& o) {
  // The polygon through the segments' end points and controls is close
  // enough for the sign.
  double a = 0;
  // The outline is closed, so the walk starts from the last segment's end. There must be at least
  // one segment.
  Point prev = o.segments.back().end;
  for (const Segment& s : o.segments) {
    for (const Point& p : {s.c2, s.end}) {
      a += prev.x * p.y - p.x * prev.y;
      prev = p;
    }
  }
  return a / 2;
}

std::string Greymap(const Tracing& t, double scale) {
  GreymapOptions g;
  g.scale = scale;
  // Gamma 1 makes grey linear in coverage, so a difference in bytes measures a difference in area.
  g.gamma = 1;
  return Capture(".pgm", [&](std::FILE* f) { WriteGreymap(t, g, f); });
}

Bitmap Shapes() {
  Bitmap b = MakeBitmap(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // Distances are taken from pixel centres. The ring lies between radii 4 and 9 around (12,
      // 14).
      const double dx = x + 0.5 - 12, dy = y + 0.5 - 14;
      const double r2 = dx * dx + dy * dy;
      const bool ring = r2 < 81 && r2 > 16;
      const bool block =
          x >= 26 && x < 37 && y >= 4 && y < 26 && !(x >= 29 && x < 33 && y >= 9 && y < 20);
      const bool dot = x >= 30 && x < 32 && y >= 13 && y < 16;  // an island in the block's hole
      SetPixel(b, x, y, ring || block || dot);
    }
  return b;
}

TEST(WriteSvg, CompactRelativePathsOfAHandMadeTracing) {
  Tracing t;
  t.width = 10;
  t.height = 5;
  Outline outer;  // the rectangle (1,1)-(9,4) as four corners
  outer.segments = {{SegmentKind::Corner, {}, {9, 1}, {9, 2.5}},
                    {SegmentKind::Corner, {}, {9, 4}, {5, 4}},
                    {SegmentKind::Corner, {}, {1, 4}, {1, 2.5}},
                    {SegmentKind::Corner, {}, {1, 1}, {5, 1}}};
  Outline hole;  // one cubic loop, running the other way
  hole.sign = -1;
  // Index of outer in the outlines, which puts the hole into that outline's path; the speck gets a
  // path of its own.
  hole.parent = 0;
  hole.segments = {{SegmentKind::Bezier, {2, 2.25}, {3.125, 3}, {4.5, 2}},
                   {SegmentKind::Bezier, {3.5, 1.5}, {2.5, 1.5}, {2, 2}}};
  Outline speck;
  speck.segments = {{SegmentKind::Corner, {}, {0.1, 0.1}, {0.2, 0.1}},
                    {SegmentKind::Corner, {}, {0.2, 0.2}, {0.1, 0.1}}};
  t.outlines = {outer, hole, speck};
  const std::string svg = Svg(t, 2);
  EXPECT_THAT(svg, testing::HasSubstr("width=\"20\" height=\"10\" viewBox=\"0 0 20 10\""));
  const auto paths = Elements(svg, "path");
  ASSERT_EQ(paths.size(), 2u);
  // Each subpath starts at the end of its last segment: (5,1) at scale 2 is "M10 2". The corner
  // (9,1) then gives "8 0" and its end (9,2.5) gives "0 3". The last leg back to the start is left
  // to "z". The hole's first control point (2,2.25) lies 0.5 below its start at (4,4), hence "0
  // 0.5".
  EXPECT_EQ(Attribute(paths[0], "d"),
            "M10 2l8 0 0 3 0 3-8 0-8 0 0-3 0-3zM4 4c0 0.5 2.25 2 5 0-2-1-4-1-5 0z");
  EXPECT_EQ(Attribute(paths[0], "fill-rule"), "nonzero");
  // The speck's first corner point coincides with its start, and that leg of zero length is not
  // written.
  EXPECT_EQ(Attribute(paths[1], "d"), "M0.2 0.2l0.2 0 0 0.2z");
}

TEST(WriteSvg, ParsesAndRendersLikeTheTracing) {
  const Tracing traced = TraceBitmap(Shapes(), TraceOptions{}, 1);
  ASSERT_FALSE(traced.outlines.empty());
  int outers = 0;
  for (const Outline& o : traced.outlines) outers += o.sign > 0;
  for (double scale : {0.37, 1.0, 3.3}) {
    SCOPED_TRACE(scale);
    const std::string svg = Svg(traced, scale);
    std::string why;
    EXPECT_TRUE(WellFormed(svg, &why)) << why;
    const auto root = Elements(svg, "svg");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_NEAR(std::stod(Attribute(root[0], "width")), 40 * scale, 1e-3);
    EXPECT_NEAR(std::stod(Attribute(root[0], "height")), 30 * scale, 1e-3);
    const auto paths = Elements(svg, "path");
    // One path for each outer outline; holes are subpaths and add none.
    EXPECT_EQ(static_cast<int>(paths.size()), outers);

    Tracing parsed;
    parsed.width = traced.width;
    parsed.height = traced.height;
    for (const std::string& p : paths) {
      const std::vector<Outline> sub = ParsePath(Attribute(p, "d"), scale);
      ASSERT_FALSE(sub.empty());
      // The outer outline comes first; its holes run the other way.
      EXPECT_GT(SignedArea(sub[0]), 0);
      for (std::size_t k = 1; k < sub.size(); ++k) EXPECT_LT(SignedArea(sub[k]), 0);
      parsed.outlines.insert(parsed.outlines.end(), sub.begin(), sub.end());
    }
    const std::string want = Greymap(traced, scale), got = Greymap(parsed, scale);
    ASSERT_EQ(got.size(), want.size());
    // Guards against two blank pictures passing as equal. The search starts at byte 20, past the
    // short header.
    ASSERT_NE(want.find('\0', 20), std::string::npos) << "the shapes render black";
    int worst = 0;
    // Plain char may be signed, and 255 would then read as -1, just one away from 0; the casts
    // keep black and white 255 apart.
    for (std::size_t k = 0; k < want.size(); ++k)
      worst = std::max(worst, std::abs(static_cast<unsigned char>(want[k]) -
                                       static_cast<unsigned char>(got[k])));
    // One grey level is allowed for what the coordinates lose on the way through decimal text.
    EXPECT_LE(worst, 1);
  }
}

TEST(WriteSvg, EmptyTracingIsAnEmptyPictureOfTheRightSize) {
  Tracing t;
  t.width = 7;
  t.height = 3;
  const std::string svg = Svg(t, 1.5);
  std::string why;
  EXPECT_TRUE(WellFormed(svg, &why)) << why;
  // The size is scaled but not rounded to whole pixels as a greymap's is: 7 by 3 at 1.5 stays 10.5
  // by 4.5.
  EXPECT_THAT(svg, testing::HasSubstr("viewBox=\"0 0 10.5 4.5\""));
  EXPECT_TRUE(Elements(svg, "path").empty());
}

TEST(WriteSvg, ReportsAFailedWrite) {
  std::FILE* f = std::fopen("svg_test_readonly.svg", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  f = std::fopen("svg_test_readonly.svg", "rb");  // writes to it fail
  Tracing t;
  t.width = t.height = 1;
  // Wrapped in a lambda so that the matcher makes the call itself and can catch what it throws.
  EXPECT_THAT([&] { WriteSvg(t, 1, f); },
              testing::ThrowsMessage<Failure>(testing::StartsWith("write failed: ")));
  std::fclose(f);
  std::remove("svg_test_readonly.svg");
}

}  // namespace
