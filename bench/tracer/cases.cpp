/*
 * Turns font glyphs and seeded random shapes into outlines, each in a picture just large enough
 * for it with some paper around. A glyph gets its place as the font source appends it, while a
 * random shape is built around the origin and then shifted to a point near its frame's centre. The
 * shape groups share one random stream, so the order of the draws decides what each shape looks
 * like.
 */
#include "cases.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>

#include "glyphs.h"
#include "shapes.h"

namespace bench {

namespace {

Tracing Framed(std::vector<Outline> outlines, int width, int height) {
  Tracing t;
  t.width = width;
  t.height = height;
  t.outlines = std::move(outlines);
  return t;
}

std::vector<Group> GlyphGroups() {
  std::vector<Group> groups;
  const char* dir = "/usr/share/fonts/truetype/dejavu/";
  std::vector<std::unique_ptr<GlyphSource>> fonts;
  for (const char* name : {"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSans-Bold.ttf"}) {
    auto f = GlyphSource::Open(std::string(dir) + name);
    if (f)
      fonts.push_back(std::move(f));
    else
      std::printf("font %s%s not found, left out\n", dir, name);
  }
  // With no font at all the result is no groups, rather than three empty ones.
  if (fonts.empty()) return groups;
  for (int ppem : {16, 24, 40}) {
    Group g;
    g.name = "glyphs " + std::to_string(ppem) + " px/em";
    g.ppem = ppem;
    const int margin = 3;
    for (auto& font : fonts) {
      // 33 to 126 are the printable ASCII characters after the space.
      for (unsigned c = 33; c < 127; ++c) {
        Tracing t;
        const double advance = font->Append(t, c, ppem, margin, margin + ppem);
        // At 16 px/em an advance of 9.2 gives a width of 10 + 6 + 4 = 20 and a height of 21 + 6 =
        // 27.
        t.width = static_cast<int>(std::ceil(advance)) + 2 * margin + ppem / 4;
        t.height = static_cast<int>(std::ceil(ppem * 1.3)) + 2 * margin;
        if (!t.outlines.empty()) g.shapes.push_back(std::move(t));
      }
    }
    groups.push_back(std::move(g));
  }
  return groups;
}

}  // namespace

std::vector<Group> ShapeGroups(unsigned seed, bool heldOut) {
  std::mt19937 rng(seed);
  // Adding, removing or reordering a draw changes the shapes drawn after it, in later groups too.
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<>(a, b)(rng); };
  const int count = 60;
  std::vector<Group> groups;
  auto add = [&](const char* name, auto make) {
    Group g;
    g.name = name;
    g.heldOut = heldOut;
    for (int i = 0; i < count; ++i) {
      // Centre at a random sub-pixel position inside a frame of `extent`.
      double extent = 0;
      std::vector<Outline> o = make(extent);
      // The 8 extra pixels leave at least 3.5 on each side after the random shift: a disc of
      // radius 1.5 gets a frame of 3 + 8 = 11.
      const int size = static_cast<int>(std::ceil(extent)) + 8;
      const double cx = size / 2.0 + uniform(-0.5, 0.5), cy = size / 2.0 + uniform(-0.5, 0.5);
      for (Outline& outline : o)
        for (Segment& s : outline.segments)
          for (Point* p : {&s.c1, &s.c2, &s.end}) {
            p->x += cx;
            p->y += cy;
          }
      g.shapes.push_back(Framed(std::move(o), size, size));
    }
    groups.push_back(std::move(g));
  };
  add("discs", [&](double& extent) {
    const double r = uniform(1.5, 10);
    extent = 2 * r;
    return std::vector<Outline>{Circle(0, 0, r)};
  });
  add("rectangles", [&](double& extent) {
    const double w = uniform(2, 15), h = uniform(2, 15);
    extent = std::max(w, h);
    return std::vector<Outline>{Polygon(RotatedRect(0, 0, w, h, 0))};
  });
  add("rotated squares", [&](double& extent) {
    const double a = uniform(3, 14);
    // 1.5 sides cover the diagonal, 1.414 sides, whatever the angle.
    extent = a * 1.5;
    return std::vector<Outline>{Polygon(RotatedRect(0, 0, a, a, uniform(0.1, 0.7)))};
  });
  add("rings", [&](double& extent) {
    // The wall is thinner than 4 and r is at least 4, so the inner radius stays above 0.
    const double r = uniform(4, 12), inner = r - uniform(1.5, 4);
    extent = 2 * r;
    return std::vector<Outline>{Circle(0, 0, r), Circle(0, 0, inner, -1)};
  });
  add("stars", [&](double& extent) {
    const double r = uniform(5, 12);
    extent = 2 * r;
    const int points = 5 + static_cast<int>(uniform(0, 3));
    return std::vector<Outline>{Polygon(Star(0, 0, r, r * 0.45, points, uniform(0, 1)))};
  });
  add("thin bars", [&](double& extent) {
    const double len = uniform(10, 25), width = uniform(0.8, 2.2);
    extent = len;
    return std::vector<Outline>{
        Polygon(RotatedRect(0, 0, len, width, uniform(0, std::numbers::pi)))};
  });
  return groups;
}

std::vector<Group> FidelityGroups() {
  std::vector<Group> groups = GlyphGroups();
  // The generator is seeded anew in each call, so missing fonts do not alter the shapes.
  for (Group& g : ShapeGroups(kShapeSeed, false)) groups.push_back(std::move(g));
  return groups;
}

}  // namespace bench
