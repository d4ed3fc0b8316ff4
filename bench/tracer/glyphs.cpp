/*
 * Opens a font through FreeType and appends single glyphs to a Tracing as outlines. FreeType walks
 * a glyph and calls the four callbacks below, which share one Walk holding the target, the glyph's
 * origin and the pen position between calls. Lines become corner segments and curves become cubic
 * ones. A contour is closed only when the next one begins, so Append has to close the last one
 * itself.
 */
#include "glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace bench {

struct GlyphSource::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

std::unique_ptr<GlyphSource> GlyphSource::Open(const std::string& path) {
  std::unique_ptr<GlyphSource> source(new GlyphSource);
  source->impl_ = new Impl;
  // impl_ is attached before anything can fail, so on an early return the destructor frees what
  // was opened.
  if (FT_Init_FreeType(&source->impl_->library) != 0) return nullptr;
  if (FT_New_Face(source->impl_->library, path.c_str(), 0, &source->impl_->face) != 0)
    return nullptr;
  return source;
}

GlyphSource::~GlyphSource() {
  if (impl_ == nullptr) return;
  // The face goes first, because FT_Done_FreeType also destroys the faces its library still holds.
  if (impl_->face) FT_Done_Face(impl_->face);
  if (impl_->library) FT_Done_FreeType(impl_->library);
  delete impl_;
}

namespace {

struct Walk {
  Tracing* tracing;
  double x, baseline;
  Point current;
  Point start;
  bool open = false;  // a contour of this glyph is under way

  // FreeType gives 1/64 pixel units with y upwards: v->y = 128 on baseline 20 maps to y = 18.
  Point Map(const FT_Vector* v) const { return {x + v->x / 64.0, baseline - v->y / 64.0}; }
  Outline& Last() { return tracing->outlines.back(); }
};

void Add(Walk& w, Segment s) {
  w.Last().segments.push_back(s);
  w.current = s.end;
}

// An outline closes on its own from its last segment's end to its start.
void Close(Walk& w) {
  // Testing open first keeps Last() away from an earlier glyph's outline or an empty list.
  if (!w.open || w.Last().segments.empty()) return;
  if (w.current.x == w.start.x && w.current.y == w.start.y) return;
  Segment s;
  s.kind = SegmentKind::Corner;
  s.c2 = s.end = w.start;
  Add(w, s);
}

int MoveTo(const FT_Vector* to, void* user) {
  Walk& w = *static_cast<Walk*>(user);
  Close(w);
  w.tracing->outlines.emplace_back();
  w.current = w.start = w.Map(to);
  w.open = true;
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  Walk& w = *static_cast<Walk*>(user);
  Segment s;
  s.kind = SegmentKind::Corner;
  s.c2 = s.end = w.Map(to);
  Add(w, s);
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  Walk& w = *static_cast<Walk*>(user);
  const Point q = w.Map(control), e = w.Map(to), p = w.current;
  Segment s;
  s.kind = SegmentKind::Bezier;
  // Raises the quadratic to a cubic: p = (0, 0), q = (3, 3), e = (6, 0) give c1 = (2, 2), c2 = (4,
  // 2).
  s.c1 = {p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y)};
  s.c2 = {e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y)};
  s.end = e;
  Add(w, s);
  return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  Walk& w = *static_cast<Walk*>(user);
  Segment s;
  s.kind = SegmentKind::Bezier;
  s.c1 = w.Map(c1);
  s.c2 = w.Map(c2);
  s.end = w.Map(to);
  Add(w, s);
  return 0;
}

}  // namespace

bool GlyphSource::Has(unsigned codepoint) const {
  // Index 0 is the font's missing-glyph entry.
  return FT_Get_Char_Index(impl_->face, codepoint) != 0;
}

double GlyphSource::Append(Tracing& tracing, unsigned codepoint, int ppem, double x,
                           double baseline) {
  FT_Face face = impl_->face;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) return 0;
  if (FT_Load_Char(face, codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return 0;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return face->glyph->advance.x / 64.0;
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  Walk walk{&tracing, x, baseline, {}, {}};
  FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk);
  Close(walk);
  // The unhinted advance is 16.16 fixed point: 655360 is 10 pixels.
  return face->glyph->linearHoriAdvance / 65536.0;
}

}  // namespace bench
