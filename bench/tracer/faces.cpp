/*
 * Opens a fixed table of typefaces and turns each one into groups of separately framed glyph
 * outlines, one group per size. OpenFaces drops the faces that are not installed and reports them;
 * FaceGroups takes what is left and frames each glyph at a pseudo-random sub-pixel offset. The
 * offsets are seeded from face name and size, so a run repeats them and a missing face does not
 * disturb the others. The tuned and held-out faces differ only by a flag, which also chooses their
 * glyph strings.
 */
#include "faces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "grey_pictures.h"

namespace bench {

namespace {

// The order here is the order of the printed lines and of the groups. The second string becomes
// part of the group name and seeds the glyph offsets, so renaming a face changes its inputs and
// not just its label.
const FaceSpec kFaces[] = {
    {"Mincho", "IPA Mincho", "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf",
     "fonts-ipafont-mincho", Script::Japanese, false},
    {"Gothic", "IPA Gothic", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
     "fonts-ipafont-gothic", Script::Japanese, false},
    {"serif roman", "Liberation Serif",
     "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "fonts-liberation2",
     Script::Latin, false},
    {"serif italic", "Liberation Serif Italic",
     "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf", "fonts-liberation2",
     Script::Latin, false},
    {"script", "Z003", "/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf",
     "fonts-urw-base35", Script::Latin, false},
    {"condensed bold sans", "DejaVu Sans Condensed Bold",
     "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", "fonts-dejavu-extra",
     Script::Latin, false},
    // Held out: another face of each kind.
    {"Mincho", "Noto Serif CJK JP", "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
     "fonts-noto-cjk", Script::Japanese, true},
    {"Gothic", "Noto Sans CJK JP", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
     "fonts-noto-cjk", Script::Japanese, true},
    {"serif roman", "C059 Roman", "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf",
     "fonts-urw-base35", Script::Latin, true},
    {"serif italic", "P052 Italic", "/usr/share/fonts/opentype/urw-base35/P052-Italic.otf",
     "fonts-urw-base35", Script::Latin, true},
    {"script", "Dancing Script",
     "/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf", "fonts-dancingscript",
     Script::Latin, true},
    {"condensed bold sans", "Nimbus Sans Narrow Bold",
     "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Bold.otf", "fonts-urw-base35",
     Script::Latin, true},
};

// Disjoint halves of the letters and digits, and kana and kanji of thin
// strokes: the tuned faces get one, the held-out faces the other.
const char32_t kLatinTuned[] = U"abdeghkmnopqsuwyzABCDGHKMOQRSWX02358&";
const char32_t kLatinHeldOut[] = U"cfijlrtvxEFIJLNPTUYZ14679?%@";
const char32_t kJapaneseTuned[] = U"永書東字幕語日本あのさきアカ";
const char32_t kJapaneseHeldOut[] = U"話読線鳥愛文えるをンシツ";

constexpr int kMargin = 3;

// Hashes the name byte by byte and then mixes in the size; the unsigned products wrap modulo 2^32.
// std::hash would not do here, as its values may differ between libraries.
std::uint32_t NameSeed(const std::string& name, int ppem) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h ^ static_cast<std::uint32_t>(ppem) * 2654435761u;
}

// The glyph framed by its extent, `margin` pixels clear on every side,
// moved by (dx, dy) within its first pixel.
Tracing FramedGlyph(GlyphSource& face, char32_t c, int ppem, double dx, double dy) {
  Tracing t;
  // Drawn with the pen at the origin, so the coordinates can be negative until Translate moves
  // them.
  face.Append(t, static_cast<unsigned>(c), ppem, 0, 0);
  // Without outlines the bounds would be the inverted box of 1e300 values, which does not fit the
  // int sizes below. FaceGroups drops such a glyph.
  if (t.outlines.empty()) return t;
  const Bounds b = OutlineBounds(t);
  // Subtracting the floor keeps the glyph's own fraction and adds the offset to it. With left 0.6,
  // right 9.2 and dx 0.5 the shift is 3.5, so the glyph spans 4.1 to 12.7 in a width of 10 - 0 + 6
  // + 1 = 17.
  Translate(t, kMargin - std::floor(b.left) + dx, kMargin - std::floor(b.top) + dy);
  // The bounds are those from before the move; the extra pixel takes up the offset, which is below
  // 1, so the right margin holds too.
  t.width = static_cast<int>(std::ceil(b.right) - std::floor(b.left)) + 2 * kMargin + 1;
  t.height = static_cast<int>(std::ceil(b.bottom) - std::floor(b.top)) + 2 * kMargin + 1;
  return t;
}

}  // namespace

std::vector<Face> OpenFaces() {
  std::vector<Face> faces;
  for (const FaceSpec& spec : kFaces) {
    std::shared_ptr<GlyphSource> source = GlyphSource::Open(spec.path);
    std::printf("face %-11s %-20s %-27s %s%s\n", spec.heldOut ? "(held out)" : "", spec.kind,
                spec.name, spec.path, source ? "" : ": not found, left out");
    if (!source) {
      std::printf("  (Debian package %s)\n", spec.package);
      continue;
    }
    const std::u32string glyphs = FaceGlyphs(spec);
    std::u32string missing;
    for (char32_t c : glyphs)
      if (!source->Has(static_cast<unsigned>(c))) missing += c;
    if (!missing.empty())
      std::printf("  %s has no glyph for \"%s\": those are left out\n", spec.name,
                  Utf8(missing).c_str());
    // The source is moved away, so this must stay its last use in the loop. The copied spec holds
    // pointers to string literals, which outlive it.
    faces.push_back({spec, std::move(source)});
  }
  return faces;
}

// Gives the full string of the script, whether or not the face has each glyph; FaceGroups asks Has
// for itself.
std::u32string FaceGlyphs(const FaceSpec& face) {
  if (face.script == Script::Japanese) return face.heldOut ? kJapaneseHeldOut : kJapaneseTuned;
  return face.heldOut ? kLatinHeldOut : kLatinTuned;
}

std::u32string FaceWord(const FaceSpec& face) {
  if (face.script == Script::Japanese) return face.heldOut ? U"読み書き" : U"東京の字幕";
  return face.heldOut ? U"Reading" : U"Glyphs";
}

std::vector<Group> FaceGroups(const std::vector<Face>& faces, bool heldOut) {
  std::vector<Group> groups;
  for (const Face& face : faces) {
    if (face.spec.heldOut != heldOut) continue;
    for (int ppem : kFaceSizes) {
      Group g;
      g.name = std::string(face.spec.name) + " " + std::to_string(ppem) + " px/em";
      g.ppem = ppem;
      g.heldOut = heldOut;
      // A fresh generator for each group keeps its offsets independent of the groups made before
      // it.
      std::mt19937 rng(NameSeed(face.spec.name, ppem));
      std::uniform_real_distribution<> offset(0, 1);
      for (char32_t c : FaceGlyphs(face.spec)) {
        // Skipped before any draw, so the next glyph takes the offset this one would have had.
        if (!face.source->Has(static_cast<unsigned>(c))) continue;
        // Two declarators are initialised in order, so dx is the first draw; as arguments of one
        // call their order would be unspecified.
        const double dx = offset(rng), dy = offset(rng);
        Tracing t = FramedGlyph(*face.source, c, ppem, dx, dy);
        if (!t.outlines.empty()) g.shapes.push_back(std::move(t));
      }
      groups.push_back(std::move(g));
    }
  }
  return groups;
}

// Each Append returns the advance that moves the pen on. The outlines are added to those already
// in `tracing`, whose width and height are left to the caller.
double AppendText(GlyphSource& face, Tracing& tracing, const std::u32string& text, int ppem,
                  double x, double baseline) {
  for (char32_t c : text) x += face.Append(tracing, static_cast<unsigned>(c), ppem, x, baseline);
  return x;
}

Bounds OutlineBounds(const Tracing& tracing) {
  // Starts inverted so that the first point replaces all four sides. With no points it is returned
  // like this, so callers check for outlines first.
  Bounds b{1e300, 1e300, -1e300, -1e300};
  // A corner segment is read from its second point on and its c1 ignored; other kinds give all
  // three. A curve lies within the hull of its control points, so the box may be larger than the
  // curve but does not cut it.
  for (const Outline& o : tracing.outlines)
    for (const Segment& s : o.segments)
      for (int i = s.kind == SegmentKind::Corner ? 1 : 0; i < 3; ++i) {
        const Point& p = i == 0 ? s.c1 : i == 1 ? s.c2 : s.end;
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
      }
  return b;
}

std::string Utf8(const std::u32string& text) {
  std::string s;
  for (char32_t c : text) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xc0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+6771 splits into 6, 0x1d and 0x31 and becomes e6 9d
      // b1.
      s += static_cast<char>(0xe0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      s += static_cast<char>(0xf0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      s += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return s;
}

}  // namespace bench
